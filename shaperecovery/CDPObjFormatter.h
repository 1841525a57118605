// Lays the points of one view on the pixel grid of its image, smooths their depth over a
// 7 x 7 neighbourhood of grid cells and makes a face of every cell with three or four
// points.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "objmesh/ObjMesh.h"
#include "shaperecovery/TrajectData.h"

namespace recovery {

class CDPObjFormatter {
 public:
  static constexpr int kSmoothingWindow = 7;

  // A grid position and the point placed on it, if any.
  struct Node {
    int32_t hasPoint = 0;
    int32_t vertexIndex = -1;
    int32_t i = 0;  // the point's position in its view
    int32_t j = 0;
    float x = -1.0f;
    float y = -1.0f;
    float z = -1.0f;
  };

  // The square between four neighbouring nodes. The corners of the cell in row r and
  // column c are (c, r), (c, r + 1), (c + 1, r + 1) and (c + 1, r), in this order.
  struct Cell {
    int32_t cornerCount = 0;  // corners whose node has a point
    cv::Point corners[4];
    OBJ_MESH::Vertex points[4];
    int32_t vertexIndices[4] = {-1, -1, -1, -1};
  };

  CDPObjFormatter() = default;
  virtual ~CDPObjFormatter() = default;

  // Texture coordinates are divided by the texture image's size; the node grid takes the
  // grid image's size. Each only grows.
  void setImageSize(const cv::Mat& texture, const cv::Mat& grid);

  // Places the first count records of the view on the grid, by their reference-pixel
  // position (m, n), and smooths the depth.
  void buildGrid(const TrajectData& data, int view, int count);

  // Each cell whose window lies inside the cell array gets as corner-0 depth the mean of
  // the corner depths of the unsmoothed cells in its window (-1.0 counts as no depth);
  // every mean reads the depths as they were before smoothing.
  void smoothDepth(std::vector<Cell>& cells, int window) const;

  // Fills a reset mesh: vertices centred on the mean point and inverted, texture
  // coordinates, one face per cell of three or four points. False when an append fails.
  bool createMesh(OBJ_MESH::Mesh& mesh) const;

  int gridWidth() const { return m_gridWidth; }
  int gridHeight() const { return m_gridHeight; }
  int pointCount() const { return m_pointCount; }
  const Cell& cell(int row, int column) const { return m_cells[row * (m_gridWidth - 1) + column]; }
  // Point k after smoothing, as the mesh's vertices are made from it.
  const OBJ_MESH::Vertex& point(int k) const { return m_vertices[k]; }

 private:
  void initialiseCells();

  int32_t m_imageWidth = -1;
  int32_t m_imageHeight = -1;
  int32_t m_gridWidth = -1;
  int32_t m_gridHeight = -1;
  std::vector<Cell> m_cells;
  int32_t m_pointCount = 0;
  float m_sumX = 0.0f;
  float m_sumY = 0.0f;
  float m_sumZ = 0.0f;
  std::vector<OBJ_MESH::Vertex> m_vertices;
  std::vector<Node> m_nodes;
  std::vector<OBJ_MESH::TexCoord> m_texCoords;
};

}  // namespace recovery
