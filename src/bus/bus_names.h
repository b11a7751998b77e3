#pragma once

// Where the panel is on the session bus: its application id (the metainfo
// file's), that id as an object path, and the versioned interface, as the
// D-Bus naming conventions ask.
namespace BusNames {

inline constexpr char service[] = "org.example.relaypanel";
inline constexpr char path[] = "/org/example/relaypanel";
inline constexpr char interface[] = "org.example.relaypanel.Panel1";
inline constexpr char portReleasedError[] = "org.example.relaypanel.Panel1.Error.PortReleased";
inline constexpr char remoteOffError[] = "org.example.relaypanel.Panel1.Error.RemoteOff";
inline constexpr char tooFastError[] = "org.example.relaypanel.Panel1.Error.TooFast";

} // namespace BusNames
