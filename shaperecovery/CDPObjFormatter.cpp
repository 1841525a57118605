#include "shaperecovery/CDPObjFormatter.h"

#include <algorithm>

namespace recovery {

void CDPObjFormatter::setImageSize(const cv::Mat& texture, const cv::Mat& grid) {
  if (texture.cols > m_imageWidth || texture.rows > m_imageHeight) {
    m_imageWidth = texture.cols;
    m_imageHeight = texture.rows;
  }
  if (grid.cols > m_gridWidth || grid.rows > m_gridHeight) {
    m_gridWidth = grid.cols;
    m_gridHeight = grid.rows;
    const size_t points = size_t(m_gridWidth) * size_t(m_gridHeight);
    m_cells.assign(size_t(m_gridWidth - 1) * size_t(m_gridHeight - 1), Cell{});
    m_vertices.assign(points, OBJ_MESH::Vertex{});
    m_nodes.assign(points, Node{});
    m_texCoords.assign(points, OBJ_MESH::TexCoord{});
    initialiseCells();
  }
}

void CDPObjFormatter::initialiseCells() {
  const int columns = m_gridWidth - 1;
  for (size_t index = 0; index < m_cells.size(); ++index) {
    const int r = static_cast<int>(index) / columns;
    const int c = static_cast<int>(index) % columns;
    Cell& cell = m_cells[index];
    cell.cornerCount = 0;
    cell.corners[0] = cv::Point(c, r);
    cell.corners[1] = cv::Point(c, r + 1);
    cell.corners[2] = cv::Point(c + 1, r + 1);
    cell.corners[3] = cv::Point(c + 1, r);
  }
}

void CDPObjFormatter::buildGrid(const TrajectData& data, int view, int count) {
  if (m_gridWidth <= 0 || m_gridHeight <= 0) return;
  initialiseCells();
  std::fill(m_nodes.begin(), m_nodes.end(), Node{});
  m_sumX = m_sumY = m_sumZ = 0.0f;

  const IJMNXYZ* records = data.buffer(view);
  // Never more points than the grid has nodes or the buffer has records.
  int n = std::clamp(count, 0, static_cast<int>(m_vertices.size()));
  if (records != nullptr) n = std::min(n, data.capacity());
  const IJMNXYZ zeros;
  for (int k = 0; k < n; ++k) {
    const IJMNXYZ& record = records != nullptr ? records[k] : zeros;
    m_vertices[k] = OBJ_MESH::Vertex{record.x, record.y, record.z};
    m_texCoords[k] = OBJ_MESH::TexCoord{float(record.i) / float(m_imageWidth),
                                        float(record.j) / float(m_imageHeight)};
    m_sumX += record.x;
    m_sumY += record.y;
    m_sumZ += record.z;
    if (record.m < 0 || record.m >= m_gridWidth || record.n < 0 || record.n >= m_gridHeight) {
      continue;
    }
    Node& node = m_nodes[size_t(record.n) * m_gridWidth + record.m];
    node = Node{1, k, record.i, record.j, record.x, record.y, record.z};
  }
  m_pointCount = n;

  for (Cell& cell : m_cells) {
    for (int l = 0; l < 4; ++l) {
      const Node& node = m_nodes[size_t(cell.corners[l].y) * m_gridWidth + cell.corners[l].x];
      if (node.hasPoint) ++cell.cornerCount;
      cell.vertexIndices[l] = node.vertexIndex;
      cell.points[l] = OBJ_MESH::Vertex{node.x, node.y, node.z};
    }
  }

  smoothDepth(m_cells, kSmoothingWindow);

  // Every vertex takes the corner-0 depth of the last cell that holds it.
  for (const Cell& cell : m_cells) {
    for (int l = 0; l < 4; ++l) {
      if (cell.vertexIndices[l] != -1) m_vertices[cell.vertexIndices[l]].z = cell.points[0].z;
    }
  }
}

void CDPObjFormatter::smoothDepth(std::vector<Cell>& cells, int window) const {
  const int half = window / 2;
  const int rows = m_gridHeight - 1;
  const int columns = m_gridWidth - 1;
  const size_t planeSize = cells.size();
  // One plane per corner of the unsmoothed depths (0 where there is none) and one of
  // their presence, so that the sums of a grid row run along the planes for many cells at
  // once. Adding 0.0f leaves a sum as it is, so every sum is that of its valid depths
  // added in the order window row, window column, corner.
  std::vector<float> depth(4 * planeSize), present(4 * planeSize);
  for (size_t index = 0; index < planeSize; ++index) {
    for (int l = 0; l < 4; ++l) {
      const float z = cells[index].points[l].z;
      depth[l * planeSize + index] = z == -1.0f ? 0.0f : z;
      present[l * planeSize + index] = z == -1.0f ? 0.0f : 1.0f;
    }
  }
  std::vector<float> sums(columns > 0 ? columns : 0), counts(sums.size());
  for (int r = half; r <= rows - half - 1; ++r) {
    std::fill(sums.begin(), sums.end(), 0.0f);
    std::fill(counts.begin(), counts.end(), 0.0f);
    for (int wr = r - half; wr <= r + half; ++wr) {
      for (int step = 0; step < 4 * window; ++step) {
        // Cell c of this grid row reads cell c + shift of row wr, corner step % 4; c + shift
        // is never below 0, as c starts at half.
        const size_t rowStart = (step % 4) * planeSize + size_t(wr) * columns;
        const int shift = step / 4 - half;
        const float* rowDepth = depth.data() + rowStart;
        const float* rowPresent = present.data() + rowStart;
        for (int c = half; c <= columns - half - 1; ++c) {
          sums[c] += rowDepth[c + shift];
          counts[c] += rowPresent[c + shift];
        }
      }
    }
    for (int c = half; c <= columns - half - 1; ++c) {
      if (counts[c] > 0.0f) cells[size_t(r) * columns + c].points[0].z = sums[c] / counts[c];
    }
  }
}

bool CDPObjFormatter::createMesh(OBJ_MESH::Mesh& mesh) const {
  const float n = float(m_pointCount);
  float smallest = m_pointCount > 0 ? m_sumX / n - m_vertices[0].x : 0.0f;
  float largest = smallest;
  float depthMinimum = 1.0e7f;
  float depthMaximum = -1.0e7f;
  for (int k = 0; k < m_pointCount; ++k) {
    const OBJ_MESH::Vertex& p = m_vertices[k];
    const OBJ_MESH::Vertex v{m_sumX / n - p.x, m_sumY / n - p.y, m_sumZ / n - p.z};
    if (!mesh.AddVertex(v.x, v.y, v.z)) return false;
    smallest = std::min({smallest, v.x, v.y, v.z});
    largest = std::max({largest, v.x, v.y, v.z});
    depthMinimum = std::min(depthMinimum, v.z);
    depthMaximum = std::max(depthMaximum, v.z);
  }
  mesh.setExtent(largest - smallest);
  mesh.setDepthRange(depthMinimum, depthMaximum);

  for (int k = 0; k < m_pointCount; ++k) {
    if (!mesh.AddUV(m_texCoords[k].u, m_texCoords[k].v)) return false;
  }

  OBJ_MESH::Face face;
  for (const Cell& cell : m_cells) {
    if (cell.cornerCount != 3 && cell.cornerCount != 4) continue;
    face.vertexIndices.clear();
    for (const int32_t index : cell.vertexIndices) {
      if (index != -1) face.vertexIndices.push_back(index);
    }
    face.type = OBJ_MESH::faceTypeForCorners(face.vertexIndices.size());
    if (!mesh.AddFace(face)) return false;
  }
  mesh.setBuilt(true);
  return true;
}

}  // namespace recovery
