#pragma once

#include <QStringList>

// The machine's own names and addresses, for the server link and the
// configuration's choice of local address.
namespace LocalNetwork {

// The IPv4 addresses of a host name in dotted-decimal form, in the order the
// resolver gives them; empty when the name cannot be resolved.
QStringList GetAllIPAddresses(const QString& hostName);

// This machine's host name.
QString localHostName();

// The machine's default local IPv4 address: the first address of an interface
// that is up and not the loopback, else "127.0.0.1".
QString LocalIP();

} // namespace LocalNetwork
