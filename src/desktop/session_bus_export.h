#pragma once
// Objects this process exports on the session bus under a name it owns: the
// connection, the parsed interface descriptions, the registrations and the
// name, withdrawn in the reverse order when the export goes away.
#include <gio/gio.h>

#include <expected>
#include <string>
#include <vector>

namespace tabrelle::desktop {

class SessionBusExport {
 public:
  SessionBusExport() = default;
  ~SessionBusExport();
  SessionBusExport(const SessionBusExport&) = delete;
  SessionBusExport& operator=(const SessionBusExport&) = delete;

  // Connects to the session bus; the error says why there is none.
  std::expected<void, std::string> connect();
  // Null until connected.
  GDBusConnection* connection() const { return connection_; }

  // Exports the first interface `xml` describes at `path`; calls reach
  // `vtable` with `data`. Needs a connection.
  std::expected<void, std::string> export_object(const char* path, const char* xml,
                                                 const GDBusInterfaceVTable* vtable, gpointer data);

  // Owns `name` on the connection (without waiting for the bus's answer).
  void own_name(const std::string& name);

 private:
  GDBusConnection* connection_ = nullptr;
  std::vector<GDBusNodeInfo*> infos_;
  std::vector<guint> registrations_;
  guint name_owner_ = 0;
};

}  // namespace tabrelle::desktop
