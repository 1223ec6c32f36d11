#pragma once

// Everything of the capture builder in one include. A capture in a few lines:
//
//   using namespace veltrane::testkit;
//   auto ap = mac("02:aa:00:00:00:01"), sta = mac("02:bb:00:00:00:02");
//   PcapWriter pcap; // radiotap link type, little-endian, microseconds
//   pcap.add(1.0, packet(Radiotap().channel(5180).antennaSignal(-45),
//                        beacon(ap, {ssid("Lab"), dsParameter(36)}).seq(10), Fcs::good));
//   pcap.add(1.1, packet(Radiotap().channel(5180),
//                        eapolFrame(Direction::fromAP, sta, ap, eapolKey(fourWayMessage(1, 1)))));
//   Bytes file = pcap.bytes(); // or pcap.writeFile(path)

#include "Bytes.hpp"
#include "Capture.hpp"
#include "Control.hpp"
#include "Data.hpp"
#include "Elements.hpp"
#include "Frame.hpp"
#include "Management.hpp"
#include "Packet.hpp"
#include "Radiotap.hpp"
