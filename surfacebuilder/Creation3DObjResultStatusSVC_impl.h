// The creation status SurfaceBuilder offers on its service port: what a controller polls
// to learn whether the surface of the last inputs has been made.
#pragma once

#include <atomic>
#include <cstdint>

#include "Creation3DResultStatus.hh"

class Creation3DObjResultStatusSVC_impl
    : public virtual POA_Creation3DObjResultStatusServ::Creation3DObjResultStatus,
      public virtual PortableServer::RefCountServantBase {
 public:
  // Low 16 bits of every answer; clients compare it only with their own earlier answers.
  static constexpr uint32_t kCreationIdentifier = 0x5342;

  Creation3DObjResultStatusSVC_impl();
  ~Creation3DObjResultStatusSVC_impl() override = default;

  // Stores 0 to 3 (with a line naming it); any larger value resets the status to 0.
  void ReqCreation3DObjResultStatus(CORBA::ULong status) override;
  // The status in bits 31 to 16, the identifier in bits 15 to 0.
  CORBA::ULong GetCreation3DObjResultStatus() override;
  // The stored status, without a line.
  uint32_t status() const { return m_status; }

 private:
  // Written by the component's execution thread and the ORB's request threads alike.
  std::atomic<uint32_t> m_status;
  const uint32_t m_identifier;
};
