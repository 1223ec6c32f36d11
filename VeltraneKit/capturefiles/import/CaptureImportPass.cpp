/*
 * Walks a capture made elsewhere and hands a writer the records a sensor recording would hold. A
 * first walk gathers the client's BSSs with collectBSS, addressSets widens them to the watched and
 * group sets, and chooseRadios maps interfaces to radios; Pass::run needs these before it starts.
 * For a packet, Pass::add notes the frequency, asks keeps, lets storedFrame rebuild the bytes and
 * then calls the writer. Counters, spans and runs gather in the Pass, and tunes later turns the
 * runs into metadata. A writer's exception is held in the Pass, so the caller has to look at
 * `failure` after the walk.
 */
#include "capturefiles/import/CaptureImportPass.hpp"

#include "capturefiles/PcapFile.hpp"
#include "capturefiles/Truncation.hpp"
#include "host/Error.hpp"
#include "sensor/CaptureFilter.hpp"

#include <algorithm>
#include <cstdlib>

namespace veltrane::CaptureImport {

namespace {

constexpr std::uint8_t fcsAtEnd = 0x10;
constexpr std::uint8_t dataPadding = 0x20;
constexpr std::uint8_t failedFCS = PacketHeader::badFCSFlag;

ByteView view(const std::string& bytes) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// The index comes from the packet, so it is checked against the interface list first; a negative
// or too large one gives none and the callers drop the packet.
std::optional<std::int64_t> linkTypeOf(const CaptureFile& file, std::int64_t interface) {
    if (interface < 0 || static_cast<std::size_t>(interface) >= file.interfaces().size()) return std::nullopt;
    return file.interfaces()[static_cast<std::size_t>(interface)].linkType;
}

bool isRadiotap(const PacketHeader& header) { return header.kind == PacketHeader::Kind::radiotap; }

} // namespace

Pass Pass::init(std::map<std::int64_t, Radio> radios, std::vector<bool> ends) {
    Pass pass;
    pass.radios = std::move(radios);
    pass.ends = std::move(ends);
    return pass;
}

// The tests run from the client outward and the first match decides. Types are 0 management, 1
// control and 2 data; addr2 is optional because some control frames carry no transmitter.
bool keeps(const MACHeader& mac, ByteView frame, const Addresses& client, const Addresses& watched,
           const Addresses& group, bool context) {
    const auto type = mac.type, subtype = mac.subtype;
    if (client.contains(mac.addr1)) return true;
    if (mac.addr2 && client.contains(*mac.addr2)) return true;
    if (mac.addr2 && watched.contains(*mac.addr2) && (type == 0 || type == 1)) return true;
    // Data from an access point to a single other station is not wanted, so the receiver has to be
    // a group address.
    if (mac.addr2 && group.contains(*mac.addr2) && type == 2 && mac.addr1.isGroup()) return true;
    // CTS (12) and ACK (13) name just their receiver, so the watched BSS is looked for in addr1.
    if (type == 1 && (subtype == 12 || subtype == 13) && watched.contains(mac.addr1)) return true;
    // Subtypes 0 to 3 are the association and reassociation requests and responses.
    if (context && type == 0 && subtype <= 3) return true;
    if (type == 0 && (subtype == 5 || subtype == 8)) return true;
    if (type == 0 && subtype == 13) {
        // FILS discovery: public action 34; an HT Control field moves the category 4 bytes on.
        const std::size_t at = mac.order ? 28 : 24;
        // Both bytes have to be present: a frame cut before the action code is not taken for FILS
        // discovery.
        return frame.size() > at + 1 && frame[at] == 4 && frame[at + 1] == 34;
    }
    return false;
}

// Builds header plus frame in `output` and tracks the length on the air apart from it, since a
// short capture holds fewer bytes than were sent. Padding goes first, then the FCS, then the Flags
// are rewritten to match, and the cut comes last. With a 36-byte radiotap header, an original
// length of 140 and an FCS, `l` goes from 104 to 100 and the stored original length is 136.
std::optional<Stored> storedFrame(const PacketHeader& header, const CaptureFile::Packet& packet, bool interfaceFCS,
                                  Pass& pass) {
    const bool radiotap = isRadiotap(header);
    std::string output;
    if (radiotap) {
        output.assign(reinterpret_cast<const char*>(packet.bytes.data()), static_cast<std::size_t>(header.radiotapLength));
    } else {
        // Version 0, length 9, a presence word announcing only Flags, and Flags 0.
        output.assign("\x00\x00\x09\x00\x02\x00\x00\x00\x00", 9);
    }
    const std::size_t h = output.size();
    output.append(reinterpret_cast<const char*>(header.frame.data()), header.frame.size());
    std::int64_t l = packet.originalLength - (radiotap ? header.radiotapLength : 0);

    // For a 26-byte header with 2 bytes of padding, bytes 26 and 27 of the frame go. This comes
    // before the FCS step, so the check sum is taken over the frame without padding.
    if (radiotap && header.flags && (*header.flags & dataPadding) && header.mac) {
        if (const auto padding = header.mac->dataPadding()) {
            const auto n = static_cast<std::size_t>(padding->headerLength), p = static_cast<std::size_t>(padding->pad);
            if (output.size() >= h + n + p) {
                output.erase(h + n, p);
                l -= padding->pad;
            }
        }
    }

    // The packet's own Flags outrank the interface's setting, which counts just where there are no
    // Flags.
    const bool fcsPresent = radiotap && header.flags ? (*header.flags & fcsAtEnd) != 0 : interfaceFCS;
    const bool flaggedBad = radiotap && header.flags && (*header.flags & failedFCS);
    bool bad = flaggedBad;
    if (fcsPresent && l >= 4) {
        // The FCS can be checked only over a whole frame. A short one keeps the verdict of its
        // Flags, and loses bytes just where they reach into the FCS: with `l` at 104, 102 held
        // bytes become 100, while 60 stay 60.
        if (packet.isWhole()) {
            const auto frame = ByteView(reinterpret_cast<const std::uint8_t*>(output.data()) + h, output.size() - h);
            bad = flaggedBad || !FCS::matches(frame);
            output.resize(output.size() >= h + 4 ? output.size() - 4 : h);
        } else if (static_cast<std::int64_t>(output.size() - h) > l - 4) {
            output.resize(h + static_cast<std::size_t>(l - 4));
        }
        ++pass.fcsRemoved;
        // The original length loses the FCS even when its bytes were not captured.
        l -= 4;
    }
    if (bad) {
        ++pass.badFCS;
        if (radiotap && !header.flags) return std::nullopt; // nowhere to mark it
    }
    // The FCS and padding bits are cleared because those bytes are gone; left set, a reader would
    // strip them a second time. In the header made above, the Flags byte is at offset 8. A
    // radiotap header without Flags stays as it came.
    if (!radiotap || header.flags) {
        const auto at = radiotap ? static_cast<std::size_t>(*header.flagsOffset) : std::size_t{8};
        auto flags = static_cast<std::uint8_t>(output[at]);
        flags &= static_cast<std::uint8_t>(~(fcsAtEnd | dataPadding));
        if (bad) flags |= failedFCS;
        output[at] = static_cast<char>(flags);
    }
    // Counts the header in front too: a bare frame of 104 bytes with FCS becomes 9 + 100 = 109.
    const std::int64_t original = static_cast<std::int64_t>(h) + l;
    const auto keep = Truncation::keep(view(output), original, bad);
    if (!keep) {
        ++pass.unreadable;
        return std::nullopt;
    }
    // A negative result, or one past the bytes held, leaves the record uncut.
    if (*keep >= 0 && static_cast<std::size_t>(*keep) < output.size()) output.resize(static_cast<std::size_t>(*keep));
    // A frame longer than a pcap record may hold (a capture made with a larger snap length) is
    // cut to it like any frame the sensor captured short: its original length stays.
    if (output.size() > PcapFile::largestCapture) output.resize(PcapFile::largestCapture);
    return Stored{packet.nanoseconds, original, std::move(output)};
}

void Pass::countGiven(const PacketHeader& header, const MACHeader& mac) {
    ++given.frames;
    // Bit 4 of a data subtype marks frames without a body: QoS data (8) counts, QoS Null (12) does
    // not.
    const bool carriesData = mac.type == 2 && (mac.subtype & 4) == 0;
    if (carriesData) ++given.dataFrames;
    if (!isRadiotap(header)) return;
    ++given.radiotap;
    if (header.frequency) ++given.channel;
    if (header.hasSignal || header.hasChainSignals) ++given.signal;
    if (header.hasChainSignals) ++given.chains;
    if (header.hasTSF) ++given.tsf;
    if (carriesData && header.hasRates) ++given.rates;
}

// The order matters: the frequency is noted before the keep rule, so that frames left out still
// show where the radio listened, and the kept count, times and spans change only after the write
// succeeded.
void Pass::add(const CaptureFile::Packet& packet, const CaptureFile& file, const Addresses& client,
               const Addresses& watched, const Addresses& group, bool context, const Writer& write) {
    if (failure || radios.empty()) return;
    const auto feeds = radios.find(packet.interface);
    if (feeds == radios.end()) return;
    const Radio radio = feeds->second;
    if (!PcapFile::holdsTime(packet.nanoseconds)) {
        // A damaged time (before 1970, or past what 32-bit seconds hold) leaves one packet out,
        // not the whole capture.
        ++unreadable;
        return;
    }
    const auto linkType = linkTypeOf(file, packet.interface);
    if (!linkType) return;
    const auto header = PacketHeader::read(packet.bytes, *linkType);
    if (header.kind == PacketHeader::Kind::unreadable) return;
    // Seconds as a double serve runs and spans; the record itself keeps its whole nanoseconds.
    const double t = static_cast<double>(packet.nanoseconds) / 1e9;

    if (isRadiotap(header) && header.frequency) {
        const auto heard = listening.find(radio);
        // The first frequency opens a run without being a hop: 5180, 5180, 5500 gives two runs and
        // one hop.
        if (heard == listening.end() || heard->second != *header.frequency) {
            if (heard != listening.end()) ++hops;
            listening[radio] = *header.frequency;
            if (auto& count = tuned[radio]; count < mostRuns) {
                ++count;
                runs.push_back({t, radio, *header.frequency});
            }
        }
    }
    if (!header.mac) return;
    if (!keeps(*header.mac, header.frame, client, watched, group, context)) return;
    const auto index = static_cast<std::size_t>(packet.interface);
    // An interface beyond the list counts as one without FCS.
    const bool interfaceFCS = index < ends.size() && ends[index];
    auto stored = storedFrame(header, packet, interfaceFCS, *this);
    if (!stored) return;
    try {
        write(radio, stored->nanoseconds, stored->originalLength, stored->bytes);
    } catch (...) {
        failure = std::current_exception();
        return;
    }
    ++kept;
    // Minimum and maximum rather than first and last seen, since packets need not come in time
    // order.
    first = first ? std::min(*first, t) : t;
    last = last ? std::max(*last, t) : t;
    if (auto span = spans.find(radio); span == spans.end()) {
        spans[radio] = Span{t, t};
    } else {
        span->second.first = std::min(span->second.first, t);
        span->second.last = std::max(span->second.last, t);
    }
    countGiven(header, *header.mac);
}

// Positions count every packet, skipped or not, because `outliers` holds positions in the file.
// One iterator moves along with the walk, which works only while that list is ascending.
void Pass::run(const CaptureFile& file, const Addresses& client, const Addresses& watched, const Addresses& group,
               bool context, const Writer& write, const WalkControl& control) {
    std::int64_t walked = 0;
    auto outlier = outliers.begin();
    file.forEachPacket([&](const CaptureFile::Packet& packet) {
        const std::int64_t position = walked++;
        if (outlier != outliers.end() && *outlier == position) {
            ++outlier;
            ++damaged;
            return;
        }
        if (leftOut) {
            const double t = static_cast<double>(packet.nanoseconds) / 1e9;
            // A time that no pcap file holds is passed on, so that add counts it as unreadable and
            // not as damaged.
            if (PcapFile::holdsTime(packet.nanoseconds) && t >= leftOut->first && t <= leftOut->last) {
                ++damaged;
                return;
            }
        }
        add(packet, file, client, watched, group, context, write);
    }, control);
}

void collectBSS(const CaptureFile::Packet& packet, const CaptureFile& file, const Addresses& client, Addresses& bsss) {
    const auto linkType = linkTypeOf(file, packet.interface);
    if (!linkType) return;
    const auto header = PacketHeader::read(packet.bytes, *linkType);
    if (header.kind == PacketHeader::Kind::unreadable || !header.mac) return;
    // The addresses in a frame that failed its FCS may be wrong and would bring a false BSS into
    // the set.
    if (isRadiotap(header) && header.flags && (*header.flags & failedFCS)) return;
    const auto& mac = *header.mac;
    if (!client.contains(mac.addr1) && !(mac.addr2 && client.contains(*mac.addr2))) return;
    if (const auto bssid = mac.bssid(); bssid && !client.contains(*bssid)) bsss.insert(*bssid);
}

// Adds to both sets without clearing them, so the caller passes them in empty.
void addressSets(const Addresses& bsss, const BSSTable& table, const std::optional<MLOMapping>& mapping,
                 Addresses& watched, Addresses& group) {
    for (const auto& bssid : bsss) {
        for (const auto& address : CaptureFilter::watchedAddresses(bssid, table.entries, table.mlds, mapping))
            watched.insert(address);
        for (const auto& address : CaptureFilter::apAddresses(bssid, table.entries, table.mlds, mapping))
            group.insert(address);
    }
}

// Counts what the client sent, summed over its addresses; frames sent to it are not in this
// figure.
std::int64_t clientFrames(std::int64_t interface, const CaptureInventory& inventory, const Addresses& client) {
    std::int64_t frames = 0;
    for (const auto& transmitter : inventory.transmitters) {
        if (!client.contains(transmitter.address)) continue;
        if (const auto on = transmitter.perInterface.find(interface); on != transmitter.perInterface.end())
            frames += on->second;
    }
    return frames;
}

// With (client frames, frames) of (10, 500) for id 0, (10, 900) for id 1 and (40, 100) for id 2,
// id 2 comes first and id 1 second. The id breaks the last tie, so the same inventory gives the
// same choice.
std::map<std::int64_t, Radio> chooseRadios(const CaptureInventory& inventory, const Addresses& client) {
    struct Candidate {
        std::int64_t id, clientFrames, frames;
    };
    std::vector<Candidate> candidates;
    for (const auto& interface : inventory.interfaces)
        if (interface.isWireless)
            candidates.push_back({interface.id, clientFrames(interface.id, inventory, client), interface.frames});
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.clientFrames != b.clientFrames) return a.clientFrames > b.clientFrames;
        if (a.frames != b.frames) return a.frames > b.frames;
        return a.id < b.id;
    });
    std::map<std::int64_t, Radio> radios;
    for (std::size_t k = 0; k < candidates.size() && k < allRadios.size(); ++k) radios[candidates[k].id] = allRadios[k];
    return radios;
}

SessionMetadata::Tune tune(const Pass::Run& run, const std::vector<ChannelInfo>& served,
                           const std::vector<ChannelInfo>& all) {
    const auto f = run.frequency;
    // Without a centre the side the channel extends to is unknown, so anything less than the width
    // from the primary counts. A width of 80 around 5210 covers 5180 to 5240 but not 5250. With
    // two centres each stands for its own 80 MHz half.
    const auto covers = [f](const ChannelInfo& channel) {
        if (!channel.center1MHz) return std::llabs(f - channel.primaryMHz) < channel.width;
        if (!channel.center2MHz) return std::llabs(f - *channel.center1MHz) < channel.width / 2;
        return std::llabs(f - *channel.center1MHz) < 40 || std::llabs(f - *channel.center2MHz) < 40;
    };
    SessionMetadata::Tune made;
    made.time = run.time;
    made.radio = run.radio;
    made.primaryMHz = f;
    // A client BSS with its primary on the frequency beats one that merely spans it, wherever they
    // stand in the list. The tune keeps the heard frequency as its primary even when the BSS has
    // another.
    auto serving = std::find_if(served.begin(), served.end(), [f](const ChannelInfo& c) { return c.primaryMHz == f; });
    if (serving == served.end()) serving = std::find_if(served.begin(), served.end(), covers);
    if (serving != served.end()) {
        made.widthMHz = serving->width;
        if (serving->center1MHz) made.center1MHz = *serving->center1MHz;
        made.reason = SessionMetadata::Tune::Reason("serving");
        return made;
    }
    // No client BSS fits, so the widest channel with this primary is taken, the earlier one on a
    // tie, and 20 MHz when there is none.
    const ChannelInfo* widest = nullptr;
    for (const auto& channel : all)
        if (channel.primaryMHz == f && (!widest || channel.width > widest->width)) widest = &channel;
    made.widthMHz = widest ? widest->width : 20;
    if (widest && widest->center1MHz) made.center1MHz = *widest->center1MHz;
    made.reason = SessionMetadata::Tune::Reason("imported");
    return made;
}

std::vector<SessionMetadata::Tune> tunes(const Pass& pass, const std::map<MACAddress, BSSEntry>& entries,
                                         const Addresses& clientBSSs) {
    std::vector<ChannelInfo> served, all;
    // A BSS without a table entry or without a known channel has nothing to offer a tune and is
    // passed over.
    for (const auto& bssid : clientBSSs)
        if (const auto entry = entries.find(bssid); entry != entries.end() && entry->second.channel)
            served.push_back(*entry->second.channel);
    for (const auto& [bssid, entry] : entries)
        if (entry.channel) all.push_back(*entry.channel);
    std::vector<SessionMetadata::Tune> made;
    made.reserve(pass.runs.size());
    for (const auto& run : pass.runs) made.push_back(tune(run, served, all));
    return made;
}

} // namespace veltrane::CaptureImport
