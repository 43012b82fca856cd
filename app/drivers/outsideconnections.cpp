/*
 * Keeps the installed connections in one atomic pointer, exchanged and read without a lock and
 * never deleted here.
 */
#include "app/drivers/outsideconnections.h"

#include <atomic>

namespace {
std::atomic<IOutsideConnections*> g_connections{nullptr};
}  // namespace

IOutsideConnections* SetOutsideConnections(IOutsideConnections* connections) { return g_connections.exchange(connections); }

IOutsideConnections* GetOutsideConnections() { return g_connections.load(); }
