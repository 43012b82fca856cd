#pragma once
// This process as a node of automation across processes without the bus
// daemon: it serves only the direct connections it is handed, so that what a
// peer sends can be fed to it by hand (the fuzz target of the bus).
#include <string>

#include "platform/automation/busvalue.h"
#include "platform/automation/idispatch.h"
#include "platform/automation/variant.h"

namespace qx_bus {

// Makes the node, known to its peers as uniqueName; FALSE when this process
// has one already (AfxBusConnect made it, say).
bool StartDetachedNode(const char* uniqueName);
// Serves fd (one end of a connected stream socket, owned from here on) as a
// direct connection attached to client: reads and serves every call that
// arrives until the other end closes it.
void ServeDetached(int fd, const char* client);
// Exports object for holder (one reference counted for holder); its path.
std::string ExportDetached(IDispatch* object, const char* holder);
// The wire form in which this node sends value to peer.
Value EncodeDetached(const VARIANT& value, const char* peer);
// Drops every reference client holds and fails its objects' proxies, as
// when it leaves the bus; the object paths start again at /objects/1 once
// nothing is exported.
void ForgetDetachedClient(const char* client);

}  // namespace qx_bus
