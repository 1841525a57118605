// The textured mesh of quads and triangles and its Wavefront OBJ file.
//
// Vertices, texture coordinates and faces live in arrays that grow in steps of 5000
// elements beyond the current count. Vertex k and texture coordinate k belong to the same
// point, so the file uses a face's vertex indices as its texture indices too.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace OBJ_MESH {

// OpenGL primitive codes, chosen by the number of corners of a face.
enum FaceType : int32_t { kTriangle = 4, kQuad = 7, kPolygon = 9 };
int32_t faceTypeForCorners(size_t cornerCount);

struct Vertex {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

struct TexCoord {
  float u = 0.0f;
  float v = 0.0f;
};

// One face: its corners are vertex indices (0-based); the corner count is their number.
struct Face {
  int32_t type = 0;
  std::vector<int32_t> vertexIndices;
  std::vector<int32_t> uvIndices;  // used only when hasUVIndices is set
  bool hasUVIndices = false;
};

class Mesh {
 public:
  static constexpr int32_t kGrowthStep = 5000;

  // maxCapacity bounds every array; growing past it fails as an exhausted heap does.
  explicit Mesh(int32_t maxCapacity = std::numeric_limits<int32_t>::max());
  virtual ~Mesh();

  // Empty arrays with room for 5000 zeroed elements each; not built; extent 1.0. The
  // texture and the depth range stay as they are.
  void reset();
  // No elements and no room.
  void clear();

  // Appends; false (with a line on standard error) when the array cannot grow.
  bool AddVertex(float x, float y, float z);
  bool AddUV(float u, float v);
  // Stores a deep copy; without texture indices every texture index becomes -1.
  bool AddFace(const Face& face);

  // Writes the OBJ file, whole or not at all (an earlier file of that path stays when the
  // new one cannot be written); on failure writes "Can't Write objfile <path>" on standard
  // error.
  bool WriteObjectFromFile(const std::string& path) const;
  // The same file, with no message when it cannot be created.
  bool writeObjFile(const std::string& path) const;
  // The text of the OBJ file.
  std::string objText() const;

  void setTexture(const cv::Mat& image) { m_texture = image.clone(); }
  const cv::Mat& texture() const { return m_texture; }

  void setBuilt(bool built) { m_built = built; }
  bool built() const { return m_built; }
  void setExtent(float extent) { m_extent = extent; }
  void setDepthRange(float depthMinimum, float depthMaximum) {
    m_depthMinimum = depthMinimum;
    m_depthMaximum = depthMaximum;
  }

  int32_t vertexCount() const { return m_vertexCount; }
  int32_t vertexCapacity() const { return m_vertexCapacity; }
  int32_t faceCount() const { return m_faceCount; }
  int32_t faceCapacity() const { return m_faceCapacity; }
  int32_t uvCount() const { return m_uvCount; }
  int32_t uvCapacity() const { return m_uvCapacity; }
  float extent() const { return m_extent; }
  float depthMaximum() const { return m_depthMaximum; }
  float depthMinimum() const { return m_depthMinimum; }

  // Element accessors; an index outside the elements in use yields zeros.
  Vertex vertex(int32_t k) const;
  TexCoord uv(int32_t k) const;
  int32_t faceType(int32_t k) const;
  int32_t faceCornerCount(int32_t k) const;
  int32_t faceCorner(int32_t k, int32_t corner) const;    // vertex index of the corner
  int32_t faceUVCorner(int32_t k, int32_t corner) const;  // texture index of the corner

 private:
  int32_t m_maxCapacity;
  int32_t m_vertexCount = 0;
  int32_t m_vertexCapacity = 0;
  int32_t m_faceCount = 0;
  int32_t m_faceCapacity = 0;
  int32_t m_uvCount = 0;
  int32_t m_uvCapacity = 0;
  std::vector<Vertex> m_vertices;
  std::vector<Face> m_faces;
  std::vector<TexCoord> m_uvs;
  cv::Mat m_texture;
  bool m_built = false;
  float m_extent = 1.0f;
  float m_depthMaximum = 0.0f;
  float m_depthMinimum = 0.0f;
};

}  // namespace OBJ_MESH
