// A stand-in for SurfaceBuilder's neighbours in tests: sends meshes on command, prints
// what SurfaceBuilder publishes and asks its creation status service.
//   Command "mesh": the mesh of PeerMesh.h; "mismatch": 10 vertices, 9 texture
//   coordinates; "poll": prints "status <code> identifier <id>"; "ack N": writes N.
#include <cstdlib>
#include <string>

// The system's types and service come first, then the middleware's types, manager,
// component base and ports.
#include "Creation3DResultStatus.hh"
#include "Rlt3DShapeIF.hh"
#include "RltObjectIF.hh"

#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/idl/InterfaceDataTypesSkel.h>
#include <rtm/Manager.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/CorbaConsumer.h>
#include <rtm/CorbaPort.h>
#include <rtm/DataInPort.h>
#include <rtm/DataOutPort.h>

#include "PeerMesh.h"
#include "common/ComponentMain.h"
#include "common/Console.h"
#include "common/Contracts.h"

// clang-format off
static const char* surfacepeer_spec[] = {
    "implementation_id", "SurfacePeer", "type_name", "SurfacePeer", "description", "Test peer of SurfaceBuilder",
    "version", "1.0", "vendor", "KJV", "category", "Image", "activity_type", "PERIODIC", "kind",
    "DataFlowComponent", "max_instance", "1", "language", "C++", "lang_type", "compile", ""};
// clang-format on

class SurfacePeer : public RTC::DataFlowComponentBase {
 public:
  // Ties each data port to the member that read() fills or write() sends, so the handlers below
  // work on those members directly.
  explicit SurfacePeer(RTC::Manager* manager)
      : RTC::DataFlowComponentBase(manager),
        m_CommandIn("Command", m_Command),
        m_PathIn("Path", m_Path),
        m_TextureIn("Texture", m_Texture),
        m_ShapeIn("Shape", m_Shape),
        m_MeshOut("Mesh", m_Mesh),
        m_StatusPort("Status") {}

  // Ports have to be registered here before they can be connected. The line is printed last, so
  // whoever reads the output can take it as the sign that the ports exist.
  RTC::ReturnCode_t onInitialize() override {
    addInPort("Command", m_CommandIn);
    addInPort("Path", m_PathIn);
    addInPort("Texture", m_TextureIn);
    addInPort("Shape", m_ShapeIn);
    addOutPort("Mesh", m_MeshOut);
    // The second string is the interface type a provider must offer to be matched; m_status can be
    // called only once the port is connected to one.
    m_StatusPort.registerConsumer("Creation3DObjResultStatus",
                                  "Creation3DObjResultStatusServ::Creation3DObjResultStatus",
                                  m_status);
    addPort(m_StatusPort);
    common::writeLine("onInitialize execution");
    return RTC::RTC_OK;
  }

  // Runs once per period and takes at most one sample from each port. Without the isNew() checks
  // the last sample would be printed again in each period. It answers RTC_OK even after a failed
  // command, which keeps the component active.
  RTC::ReturnCode_t onExecute(RTC::UniqueId /*ec_id*/) override {
    if (m_CommandIn.isNew()) {
      m_CommandIn.read();
      runCommand(static_cast<const char*>(m_Command.data));
    }
    if (m_PathIn.isNew()) {
      m_PathIn.read();
      common::writeLine(std::string("path: ") + static_cast<const char*>(m_Path.data));
    }
    if (m_TextureIn.isNew()) {
      m_TextureIn.read();
      common::ConsoleLine() << "texture: " << m_Texture.width << "x" << m_Texture.height << " bpp "
                            << m_Texture.bpp << " " << static_cast<const char*>(m_Texture.format)
                            << " bytes " << m_Texture.pixels.length();
    }
    if (m_ShapeIn.isNew()) {
      m_ShapeIn.read();
      common::ConsoleLine() << "shape: " << m_Shape.rows << "x" << m_Shape.cols << " elements "
                            << m_Shape.p_obj.length();
    }
    return RTC::RTC_OK;
  }

 private:
  // Failures of remote calls arrive as CORBA exceptions, which need not derive from
  // std::exception, so the handler catches everything and reports the command. A command of no
  // known kind does nothing and prints nothing.
  void runCommand(const std::string& command) {
    try {
      if (command == "mesh") {
        sendMesh(peermesh::points().size(), peermesh::points().size());
      } else if (command == "mismatch") {
        sendMesh(10, 9);
      } else if (command == "poll") {
        // One number carries both the status code and the identifier; the contracts functions take
        // it apart.
        const CORBA::ULong answer = m_status->GetCreation3DObjResultStatus();
        common::ConsoleLine() << "status " << contracts::statusCode(answer) << " identifier "
                              << contracts::statusIdentifier(answer);
      } else if (command.rfind("ack ", 0) == 0) {
        // Skips the four characters of "ack ". Text without digits after them sends 0.
        m_status->ReqCreation3DObjResultStatus(std::strtoul(command.c_str() + 4, nullptr, 10));
        common::writeLine("acknowledged");
      }
    } catch (...) {
      common::writeLine("peer: command failed: " + command);
    }
  }

  // m_Mesh is reused by later sends, so counts and sequence lengths are set anew each time; "mesh"
  // after "mismatch" shrinks them from 10 and 9 to 5 and 5. A sequence must get its length before
  // its elements are assigned, as indexing does not grow it.
  void sendMesh(size_t vertexCount, size_t uvCount) {
    const auto& points = peermesh::points();
    m_Mesh.vertex_idx_len = static_cast<CORBA::Long>(vertexCount);
    m_Mesh.vertex_num_len = 5000;
    m_Mesh.p_vertex.length(vertexCount);
    for (size_t k = 0; k < vertexCount; ++k) {
      // Starts over when the points run out: with five points, vertex 7 repeats point 2.
      const peermesh::Point& p = points[k % points.size()];
      m_Mesh.p_vertex[k] = {p.x, p.y, p.z};
    }
    m_Mesh.uv_idx_len = static_cast<CORBA::Long>(uvCount);
    m_Mesh.uv_num_len = 5000;
    m_Mesh.p_uv.length(uvCount);
    for (size_t k = 0; k < uvCount; ++k) {
      const peermesh::Point& p = points[k % points.size()];
      m_Mesh.p_uv[k] = {p.u, p.v};
    }
    m_Mesh.face_idx_len = 1;
    m_Mesh.face_num_len = 5000;
    m_Mesh.p_face.length(1);
    m_Mesh.p_face[0].type = 7;
    m_Mesh.p_face[0].element = 4;
    // Goes round the square (1,1), (1,-1), (-1,-1), (-1,1); the order 0, 1, 2, 3 would make its
    // sides cross.
    const CORBA::Long corners[4] = {0, 2, 3, 1};
    for (int l = 0; l < 4; ++l) m_Mesh.p_face[0].vertex_idx[l] = corners[l];
    m_Mesh.face_size = 2.0f;
    // These limits equal the largest and smallest z in points(), so a changed point may need
    // changed limits.
    m_Mesh.depth_max = peermesh::kDepthMax;
    m_Mesh.depth_min = peermesh::kDepthMin;
    common::writeLine(m_MeshOut.write() ? "mesh sent" : "mesh not delivered");
  }

  // Each data member stands before its port, because members are constructed in this order and the
  // port is bound to the data.
  RTC::TimedString m_Command;
  RTC::InPort<RTC::TimedString> m_CommandIn;
  RTC::TimedString m_Path;
  RTC::InPort<RTC::TimedString> m_PathIn;
  RTC::CameraImage m_Texture;
  RTC::InPort<RTC::CameraImage> m_TextureIn;
  Rlt3DShapeIF::Result3DShape m_Shape;
  RTC::InPort<Rlt3DShapeIF::Result3DShape> m_ShapeIn;
  RltObjectIF::ResultObject m_Mesh;
  RTC::OutPort<RltObjectIF::ResultObject> m_MeshOut;
  RTC::CorbaPort m_StatusPort;
  RTC::CorbaConsumer<Creation3DObjResultStatusServ::Creation3DObjResultStatus> m_status;
};

// The factory must be registered before the component is created, and the name asked for must
// equal the implementation_id in the profile.
static void ModuleInit(RTC::Manager* manager) {
  coil::Properties profile(surfacepeer_spec);
  manager->registerFactory(profile, RTC::Create<SurfacePeer>, RTC::Delete<SurfacePeer>);
  common::createComponentOrAbort(manager, "SurfacePeer");
}

int main(int argc, char** argv) { return common::runComponentProgram(argc, argv, ModuleInit); }
