#pragma once

#include <functional>
#include <string>

namespace zf::test {

// Runs `setup` on a thread of its own inside a fresh network namespace whose loopback is up and
// shaped by a token-bucket filter: `tc qdisc add dev lo root tbf <tbf>` (for example "rate 50mbit
// burst 32kbit latency 1000ms"). Sockets made by `setup` stay in that namespace, so the caller may
// go on using them from any thread; nothing else in the process sees the shaper. Needs root (the
// test namespace of scripts/ns) and tc from iproute2. Returns why it could not, without running
// `setup`; empty when `setup` ran.
std::string onShapedLoopback(const std::string& tbf, const std::function<void()>& setup);

// The same with the loopback's MTU set to `mtu` bytes instead of a shaper. Needs ip from iproute2.
std::string onLoopbackWithMtu(int mtu, const std::function<void()>& setup);

} // namespace zf::test
