// Writes the seeds of cdr_value_fuzz: values of every data type the programs receive,
// marshalled as an out port sends them, in both byte orders. Each file starts with the
// target's two selector bytes (data type, byte order).
//   cdr_seeds DIRECTORY
#include <cstdio>
#include <fstream>
#include <string>

#include <opencv2/imgproc.hpp>
#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/idl/InterfaceDataTypesSkel.h>

#include "Rlt2dcdpIF.hh"
#include "Rlt3DShapeIF.hh"
#include "RltObjectIF.hh"
#include "RltSubpixelIF.hh"
#include "RltTrajectData.hh"
#include "common/CameraImages.h"

namespace {

// Set once in main before any seed is written; writeSeed puts it in front of every file name.
std::string g_directory;

// Writes value twice, as NAME-be.cdr and NAME-le.cdr. type becomes the first selector byte, so one
// data type has to keep one number: the image set and the image pair both use 0.
template <class DataType>
void writeSeed(const char* name, int type, const DataType& value) {
  for (int little = 0; little < 2; ++little) {
    cdrMemoryStream out;
    // The flag names the byte order wanted, so it agrees with the "-le" suffix and with the second
    // selector byte. It has to be set before the value is marshalled.
    out.setByteSwapFlag(little != 0);
    value >>= out;
    const std::string path = g_directory + "/" + name + (little ? "-le" : "-be") + ".cdr";
    // Binary mode keeps the bytes unchanged. The directory must already exist, since ofstream does
    // not create one.
    std::ofstream file(path, std::ios::binary);
    const char selector[2] = {static_cast<char>(type), static_cast<char>(little)};
    file.write(selector, 2);
    file.write(static_cast<const char*>(out.bufPtr()), static_cast<std::streamsize>(out.bufSize()));
  }
}

// A small textured image with a blue background, as the camera sources send.
RTC::CameraImage sampleImage(int width, int height, int shift) {
  // OpenCV keeps the channels as blue, green, red, so (255, 0, 0) is blue.
  cv::Mat image(height, width, CV_8UC3, cv::Scalar(255, 0, 0));
  // For 16 x 12 and a shift of -1 the rectangle runs from (3, 3) to (11, 9), leaving background on
  // all sides.
  cv::rectangle(image, cv::Point(width / 4 + shift, height / 4),
                cv::Point(3 * width / 4 + shift, 3 * height / 4), cv::Scalar(40, 160, 90),
                cv::FILLED);
  RTC::CameraImage camera;
  ImgKit::CameraFromImage(image, camera);
  return camera;
}

void writeImageSeeds() {
  RTC::MultiCameraImages set;
  // A CORBA sequence must be given its length before its elements are assigned.
  set.images.length(3);
  // The shifts are -1, 0 and 1, so the three pictures differ only in where the rectangle lies.
  for (CORBA::ULong k = 0; k < 3; ++k) set.images[k] = sampleImage(16, 12, static_cast<int>(k) - 1);
  writeSeed("image-set", 0, set);
  RTC::MultiCameraImages pair;
  pair.images.length(2);
  // The pair reuses the unshifted picture first and the one shifted left second.
  pair.images[0] = set.images[1];
  pair.images[1] = set.images[0];
  writeSeed("image-pair", 0, pair);
  writeSeed("image", 1, sampleImage(16, 12, 0));
}

void writeCommandSeeds() {
  RTC::TimedString command;
  // The string member takes over the copy made by string_dup and frees it.
  command.data = CORBA::string_dup("play");
  writeSeed("string", 2, command);
  RTC::TimedStringSeq paths;
  paths.data.length(2);
  paths.data[0] = CORBA::string_dup("/tmp/map/factorization00.obj");
  paths.data[1] = CORBA::string_dup("/tmp/map/factorization01.obj");
  writeSeed("strings", 3, paths);
  RTC::TimedShort number;
  number.data = 7;
  writeSeed("short", 4, number);
}

// A 12 x 9 reference whose pixels each match two columns to the right.
void writeMatchSeed() {
  Rlt2dcdpIF::Result2dcdp result;
  result.rtc_id = 0;
  result.ref_w = 12;
  result.ref_len = 12 * 9;
  result.inp_w = 12;
  result.inp_len = 12 * 9;
  // pickbuf is sized by the input and pickup by the reference. Both are 108 here, which lets one
  // loop fill them.
  result.pickbuf.length(result.inp_len);
  result.pickup.length(result.ref_len);
  for (CORBA::ULong p = 0; p < result.ref_len; ++p) {
    result.pickbuf[p] = 1;
    // Pixel p = 14 is column 2 of row 1, and its match is x = 4, y = 1.
    result.pickup[p].x = static_cast<CORBA::Short>(p % 12 + 2);
    result.pickup[p].y = static_cast<CORBA::Short>(p / 12);
    result.pickup[p].x0 = 1;
    result.pickup[p].y0 = 0;
  }
  writeSeed("match-result", 5, result);
}

// A mesh of one quad and one triangle.
void writeMeshSeed() {
  RltObjectIF::ResultObject mesh;
  // Corners 0 to 3 form the quad and corner 4 is the tip of the triangle. Dividing x by 10 and y
  // by 15, the largest values, keeps u and v between 0 and 1; the tip gets (0.5, 1).
  const float corners[5][3] = {{0, 0, -1}, {10, 0, -2}, {10, 10, -3}, {0, 10, -2}, {5, 15, -1}};
  mesh.p_vertex.length(5);
  mesh.p_uv.length(5);
  for (CORBA::ULong k = 0; k < 5; ++k) {
    mesh.p_vertex[k].x = corners[k][0];
    mesh.p_vertex[k].y = corners[k][1];
    mesh.p_vertex[k].z = corners[k][2];
    mesh.p_uv[k].u = corners[k][0] / 10.0f;
    mesh.p_uv[k].v = corners[k][1] / 15.0f;
  }
  mesh.vertex_idx_len = mesh.vertex_num_len = 5;
  mesh.uv_idx_len = mesh.uv_num_len = 5;
  mesh.p_face.length(2);
  mesh.p_face[0].type = 4;
  mesh.p_face[0].element = 4;
  mesh.p_face[1].type = 3;
  mesh.p_face[1].element = 3;
  // Both rows fill four index slots, but the triangle has element 3, so its last 0 is only filler.
  const CORBA::Long faceCorners[2][4] = {{0, 1, 2, 3}, {3, 2, 4, 0}};
  for (CORBA::ULong f = 0; f < 2; ++f) {
    for (CORBA::ULong c = 0; c < 4; ++c) mesh.p_face[f].vertex_idx[c] = faceCorners[f][c];
  }
  mesh.face_idx_len = mesh.face_num_len = 2;
  mesh.face_size = 10.0f;
  // The depths are the z values with their sign turned: z runs from -3 to -1, giving 3 and 1.
  // Changing the corners means changing these too.
  mesh.depth_max = 3.0f;
  mesh.depth_min = 1.0f;
  writeSeed("mesh", 6, mesh);
}

void writeTrajectorySeed() {
  RltTrajectData::ResultTrajectData trajectories;
  // Has to agree with the length given to each of the three lists below.
  trajectories.data_len = 4;
  for (CORBA::ULong v = 0; v < 3; ++v) {
    trajectories.data[v].length(4);
    for (CORBA::ULong k = 0; k < 4; ++k) {
      RltTrajectData::ijmnxyz& row = trajectories.data[v][k];
      // i is v ahead of m: for v = 2 and k = 1, i is 8 and m is 6. x, y and z do not depend on v,
      // so the three lists carry the same points.
      row.i = 5 + k + v;
      row.j = 2;
      row.m = 5 + k;
      row.n = 2;
      row.x = 1.5f * k;
      row.y = 0.5f;
      row.z = -2.0f + k;
    }
  }
  writeSeed("trajectories", 7, trajectories);
}

void writeShapeSeed() {
  Rlt3DShapeIF::Result3DShape shape;
  shape.rows = 2;
  shape.cols = 3;
  // Two rows of three, stored row by row: k % 3 is the column and k / 3 the row.
  shape.p_obj.length(6);
  for (CORBA::ULong k = 0; k < 6; ++k) {
    shape.p_obj[k].vertex = 0.25f * k;
    // The columns get u = 0, 0.5 and 1; the last element, k = 5, has u = 1, v = 1 and vertex 1.25.
    shape.p_obj[k].text_u = (k % 3) / 2.0f;
    shape.p_obj[k].text_v = static_cast<float>(k / 3);
  }
  writeSeed("shape", 8, shape);
}

// The 12 x 9 reference's sub-pixel positions, a quarter of a pixel right of each pixel.
void writeSubpixelSeed() {
  RltSubpixelIF::ResultSubpixel refined;
  refined.rtc_id = 0;
  refined.ref_w = 12;
  refined.ref_len = 12 * 9;
  refined.points.length(refined.ref_len);
  for (CORBA::ULong p = 0; p < refined.ref_len; ++p) {
    // Pixel p = 14 gives x = 2.25 and y = 1. The row uses integer division, so only x has a
    // fraction.
    refined.points[p].x = static_cast<float>(p % 12) + 0.25f;
    refined.points[p].y = static_cast<float>(p / 12);
  }
  writeSeed("subpixel", 9, refined);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cdr_seeds DIRECTORY\n");
    return 2;
  }
  g_directory = argv[1];
  // Strings are marshalled in the code sets the ORB sets up.
  int orbArgc = 1;
  // A count of 1 shows the ORB the program name alone, so DIRECTORY is not read as one of its
  // arguments.
  CORBA::ORB_var orb = CORBA::ORB_init(orbArgc, argv);
  writeImageSeeds();
  writeCommandSeeds();
  writeMatchSeed();
  writeMeshSeed();
  writeTrajectorySeed();
  writeShapeSeed();
  writeSubpixelSeed();
  // Comes last because the writers above marshal while the ORB is still set up.
  orb->destroy();
  return 0;
}
