/*
 * Collects vertices, texture coordinates and faces and turns them into Wavefront OBJ text. The Add
 * methods share growByOne, which raises the count and, when needed, the capacity, after which the
 * new element is stored at count - 1. The vectors are sized to the capacity, not the count, so
 * loops and accessors must go by the counts; the elements beyond them are spare. objText builds
 * the whole text in memory, and both write methods hand that to the atomic writer, differing in
 * whether they report a failure.
 */
#include "objmesh/ObjMesh.h"

#include <initializer_list>
#include <new>

#include "atomicfile/AtomicFile.h"
#include "common/Console.h"
#include "objmesh/NumberText.h"

namespace OBJ_MESH {

namespace {

// Makes room for one more element: the count grows by one and, past the capacity, the
// capacity becomes count + 5000 with the contents kept. On failure nothing changes.
template <typename T>
bool growByOne(std::vector<T>& array, int32_t& count, int32_t& capacity, int32_t maxCapacity,
               const char* failureMessage) {
  // Computed in 64 bits, so a count at the int32 maximum does not overflow before it is compared
  // with the limit.
  const int64_t newCount = int64_t{count} + 1;
  // With 5000 elements in a capacity of 5000, the next one makes newCount 5001 and the capacity
  // 10001.
  if (newCount > capacity) {
    const int64_t newCapacity = newCount + Mesh::kGrowthStep;
    try {
      // Passing the limit takes the same path as a failed allocation. Count and capacity are
      // assigned after resize has succeeded, so they still match the array when it fails.
      if (newCapacity > maxCapacity) throw std::bad_alloc();
      array.resize(static_cast<size_t>(newCapacity));
    } catch (const std::bad_alloc&) {
      common::writeText(failureMessage, common::Stream::Err);
      return false;
    }
    capacity = static_cast<int32_t>(newCapacity);
  }
  count = static_cast<int32_t>(newCount);
  return true;
}

// Writes the numbers after a line's tag ("v", "vt") as " %f" each, and the line end.
void appendNumberLine(std::string& text, const char* tag, std::initializer_list<float> numbers) {
  // Three numbers with a blank before each, plus 8 characters for the tag and the line feed. A
  // longer tag or a fourth number needs a larger buffer, as nothing here checks the end.
  char line[8 + 3 * (numbertext::kMaxFixed6Length + 1)];
  char* end = line;
  while (*tag != '\0') *end++ = *tag++;
  for (const float number : numbers) {
    *end++ = ' ';
    end = numbertext::writeFixed6(end, number);
  }
  *end++ = '\n';
  text.append(line, static_cast<size_t>(end - line));
}

void appendFaceLine(std::string& text, const Face& face) {
  text += 'f';
  char corner[2 * numbertext::kMaxIntLength + 2];
  for (const int32_t index : face.vertexIndices) {
    char* end = corner;
    *end++ = ' ';
    // OBJ indices start at 1, so index 2 is written as " 3/3". Widening before the addition keeps
    // the largest int32 from overflowing.
    end = numbertext::writeInt(end, int64_t{index} + 1);
    *end++ = '/';
    end = numbertext::writeInt(end, int64_t{index} + 1);
    text.append(corner, static_cast<size_t>(end - corner));
  }
  text += '\n';
}

void appendCountLine(std::string& text, int32_t count) {
  char number[numbertext::kMaxIntLength];
  text += "# ";
  text.append(number, static_cast<size_t>(numbertext::writeInt(number, count) - number));
  text += " vertices\n\n";
}

}  // namespace

// Fewer than three corners also end up as kPolygon; nothing is rejected here.
int32_t faceTypeForCorners(size_t cornerCount) {
  if (cornerCount == 3) return kTriangle;
  if (cornerCount == 4) return kQuad;
  return kPolygon;
}

Mesh::Mesh(int32_t maxCapacity) : m_maxCapacity(maxCapacity) {}

Mesh::~Mesh() = default;

void Mesh::reset() {
  // The arrays keep their memory from run to run; only their contents are renewed.
  m_vertexCount = m_faceCount = m_uvCount = 0;
  // Brings the size back to 5000 even if the array had grown, so that it agrees with the capacity
  // set below.
  m_vertices.assign(kGrowthStep, Vertex{});
  m_faces.assign(kGrowthStep, Face{});
  m_uvs.assign(kGrowthStep, TexCoord{});
  m_vertexCapacity = m_faceCapacity = m_uvCapacity = kGrowthStep;
  m_built = false;
  m_extent = 1.0f;
}

void Mesh::clear() {
  m_vertexCount = m_vertexCapacity = 0;
  m_faceCount = m_faceCapacity = 0;
  m_uvCount = m_uvCapacity = 0;
  // Swapping with an empty temporary releases the memory, which vector::clear would keep. Texture,
  // extent, depth range and the built flag are left alone.
  std::vector<Vertex>().swap(m_vertices);
  std::vector<Face>().swap(m_faces);
  std::vector<TexCoord>().swap(m_uvs);
}

bool Mesh::AddVertex(float x, float y, float z) {
  if (!growByOne(m_vertices, m_vertexCount, m_vertexCapacity, m_maxCapacity,
                 "Can't heap in function AddVertex\n")) {
    return false;
  }
  m_vertices[m_vertexCount - 1] = Vertex{x, y, z};
  return true;
}

bool Mesh::AddUV(float u, float v) {
  if (!growByOne(m_uvs, m_uvCount, m_uvCapacity, m_maxCapacity, "Can't heap in function AddUV\n")) {
    return false;
  }
  m_uvs[m_uvCount - 1] = TexCoord{u, v};
  return true;
}

bool Mesh::AddFace(const Face& face) {
  if (!growByOne(m_faces, m_faceCount, m_faceCapacity, m_maxCapacity,
                 "Can't heap in function AddFace\n")) {
    return false;
  }
  Face& stored = m_faces[m_faceCount - 1];
  stored.type = face.type;
  stored.vertexIndices = face.vertexIndices;
  stored.hasUVIndices = face.hasUVIndices;
  // Without the flag the texture indices are all -1 and are not stored.
  stored.uvIndices.clear();
  if (face.hasUVIndices) {
    // Sized by the corners, not by the indices supplied: missing ones stay -1 and surplus ones are
    // dropped. faceUVCorner relies on this, since it checks the corner against the vertex indices
    // alone.
    stored.uvIndices.assign(face.vertexIndices.size(), -1);
    for (size_t l = 0; l < stored.uvIndices.size() && l < face.uvIndices.size(); ++l) {
      stored.uvIndices[l] = face.uvIndices[l];
    }
  }
  return true;
}

std::string Mesh::objText() const {
  // The reservation below is an estimate that saves reallocations; longer lines still fit, as the
  // string grows.
  std::string text;
  // About 40 bytes per vertex line, 30 per texture line and 50 per face line.
  text.reserve(size_t(m_vertexCount) * 40 + size_t(m_uvCount) * 30 + size_t(m_faceCount) * 50 +
               128);
  text += "# Created by AWOFormatter\n\n";
  text += "mtllib c1_0.mtl\n\n";
  for (int32_t k = 0; k < m_vertexCount; ++k) {
    const Vertex& v = m_vertices[k];
    appendNumberLine(text, "v", {v.x, v.y, v.z});
  }
  appendCountLine(text, m_vertexCount);
  for (int32_t k = 0; k < m_uvCount; ++k) appendNumberLine(text, "vt", {m_uvs[k].u, m_uvs[k].v});
  // The texture count line keeps the wording of the vertex count line.
  appendCountLine(text, m_uvCount);
  text += "g obj1\nusemtl mat1\n";
  for (int32_t k = 0; k < m_faceCount; ++k) appendFaceLine(text, m_faces[k]);
  return text;
}

bool Mesh::writeObjFile(const std::string& path) const {
  return atomicfile::writeWhole(path, objText());
}

bool Mesh::WriteObjectFromFile(const std::string& path) const {
  if (writeObjFile(path)) return true;
  common::writeText(
      common::format("Can't Write objfile %s\nIn function WriteObjectFromFile()\n", path.c_str()),
      common::Stream::Err);
  return false;
}

Vertex Mesh::vertex(int32_t k) const {
  return k >= 0 && k < m_vertexCount ? m_vertices[k] : Vertex{};
}

TexCoord Mesh::uv(int32_t k) const { return k >= 0 && k < m_uvCount ? m_uvs[k] : TexCoord{}; }

int32_t Mesh::faceType(int32_t k) const { return k >= 0 && k < m_faceCount ? m_faces[k].type : 0; }

int32_t Mesh::faceCornerCount(int32_t k) const {
  return k >= 0 && k < m_faceCount ? static_cast<int32_t>(m_faces[k].vertexIndices.size()) : 0;
}

int32_t Mesh::faceCorner(int32_t k, int32_t corner) const {
  // A face index out of range has a corner count of 0, so this one test refuses a bad k as well as
  // a bad corner.
  if (corner < 0 || corner >= faceCornerCount(k)) return 0;
  return m_faces[k].vertexIndices[corner];
}

int32_t Mesh::faceUVCorner(int32_t k, int32_t corner) const {
  if (corner < 0 || corner >= faceCornerCount(k)) return 0;
  // Unflagged faces store an empty uvIndices, so the flag has to be tested before indexing.
  return m_faces[k].hasUVIndices ? m_faces[k].uvIndices[corner] : -1;
}

}  // namespace OBJ_MESH
