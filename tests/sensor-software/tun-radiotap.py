#!/usr/bin/env python3
"""A radiotap TUN interface for the recorder's suite: makes <name> with the monitor link type,
brings it up, touches <flag>.up, writes <count> beacons once <flag>.go appears (at most <limit>
seconds later: a loaded machine may take a while to start the capture), touches <flag>.done and
then holds the interface until it is killed."""
import fcntl
import os
import socket
import struct
import sys
import time

TUNSETIFF = 0x400454CA
TUNSETLINK = 0x400454CD
IFF_TUN = 0x0001
IFF_UP = 0x1
SIOCGIFFLAGS = 0x8913
SIOCSIFFLAGS = 0x8914
ARPHRD_IEEE80211_RADIOTAP = 803


def beacon(seq: int) -> bytes:
    radiotap = struct.pack("<BBHI", 0, 0, 8, 0)
    bssid = bytes.fromhex("020a0b0c0d0e")
    header = struct.pack("<BBH", 0x80, 0, 0) + b"\xff" * 6 + bssid + bssid + struct.pack("<H", seq << 4)
    body = struct.pack("<QHH", seq, 100, 0x0401) + b"\x00\x04test"
    return radiotap + header + body


def main() -> None:
    name, count, limit, flag = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
    fd = os.open("/dev/net/tun", os.O_RDWR)
    fcntl.ioctl(fd, TUNSETIFF, struct.pack("16sH", name.encode(), IFF_TUN))
    fcntl.ioctl(fd, TUNSETLINK, ARPHRD_IEEE80211_RADIOTAP)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    flags = struct.unpack("16sH", fcntl.ioctl(sock, SIOCGIFFLAGS, struct.pack("16sH", name.encode(), 0)))[1]
    fcntl.ioctl(sock, SIOCSIFFLAGS, struct.pack("16sH", name.encode(), flags | IFF_UP))
    open(flag + ".up", "w").close()
    deadline = time.monotonic() + limit
    while not os.path.exists(flag + ".go") and time.monotonic() < deadline:
        time.sleep(0.05)
    for seq in range(count):
        os.write(fd, b"\x00\x00\x00\x00" + beacon(seq))
        time.sleep(0.05)
    open(flag + ".done", "w").close()
    while True:
        time.sleep(1)


if __name__ == "__main__":
    main()
