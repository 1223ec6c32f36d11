/*
 * Builds a Frame from one tab-separated tshark line. The line is cut into slices of the caller's
 * text, and small lambdas pass each slice by its FrameField case to the shared column converters.
 * A required column that fails ends the parse with an exception, so no partly filled Frame is
 * returned; optional columns that fail give absent values, false flags or shorter lists. Columns
 * that hold several occurrences are matched up by position, for antenna signals and for Multi-STA
 * BlockAck records.
 */
#include "decode/fields/FrameFields.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace veltrane {

Frame parseFrameLine(std::string_view text) {
    using F = FrameField;
    // Throws before any column is read unless the line has exactly 82 columns, that is 81 tabs.
    const auto line = splitFieldsLine<F>(text);
    // The case value is the array index, so the enumeration and its name table must keep the same
    // order.
    const auto at = [&line](F which) { return line[static_cast<std::size_t>(which)]; };
    const auto integer = [&](F which) { return column::integer(at(which)); };
    const auto flag = [&](F which) { return column::flag(at(which)); };
    const auto address = [&](F which) { return column::address(at(which)); };
    const auto integers = [&](F which) { return column::integerList(at(which)); };

    Frame frame;
    frame.number = column::requiredInteger(line, F::number);
    // requiredDecimal would refuse the "nanosec" form, so the time has its own check and reports a
    // failure in the same way.
    if (const auto time = column::epochTime(at(F::timeEpoch)))
        frame.time = *time;
    else
        throw FrameParseError::missing(fieldName(F::timeEpoch));
    frame.length = column::requiredInteger(line, F::length);
    frame.capturedLength = column::requiredInteger(line, F::capturedLength);
    frame.radiotapLength = integer(F::radiotapLength);
    frame.frequency = integer(F::frequency);

    // With one antenna signal more than there are antennas, the first is the combined signal that
    // radiotap carries before the per-chain ones.
    auto signals = integers(F::antennaSignals);
    const auto antennas = integers(F::antennas);
    // Signals "-40,-42,-45" with antennas "0,1" make -40 the frame's signal and leave -42 for
    // antenna 0 and -45 for antenna 1. One signal with no antennas also lands here and leaves no
    // chain entries.
    if (signals.size() == antennas.size() + 1) {
        frame.signal = signals.front();
        signals.erase(signals.begin());
    } else {
        frame.signal = integer(F::signalDBm);
    }
    // Pairing by index makes sense only for equal counts; on a mismatch no chain signals are
    // added.
    if (signals.size() == antennas.size()) {
        frame.chainSignals.reserve(signals.size());
        for (std::size_t i = 0; i < signals.size(); ++i)
            frame.chainSignals.push_back({.antenna = antennas[i], .dBm = signals[i]});
    }

    frame.badFCS = flag(F::badFCS);
    frame.fcsIncluded = flag(F::fcsIncluded);
    frame.shortPreamble = flag(F::shortPreamble);
    frame.ampduReference = integer(F::ampduReference);
    frame.tsf = integer(F::macTime);
    frame.rate = parseRate<F>(line);

    // frame.kind() can judge only by what the frame already holds, so the type is stored before
    // the address step asks it. A hexadecimal column such as "0x0028" converts to 40.
    frame.typeSubtype = column::requiredInteger(line, F::typeSubtype);
    frame.retry = flag(F::retry);
    frame.powerManagement = flag(F::powerManagement);
    frame.moreData = flag(F::moreData);
    frame.isProtected = flag(F::protectedFrame);
    frame.order = flag(F::order);

    frame.ra = address(F::ra);
    frame.ta = address(F::ta);
    // A control frame's transmitter may carry the group bit as bandwidth signalling; the station
    // itself is the individual address.
    if (frame.kind() == Frame::Kind::control && frame.ta) frame.ta = frame.ta->individual();
    frame.sa = address(F::sa);
    frame.da = address(F::da);
    frame.bssid = address(F::bssid);

    frame.sequence = integer(F::sequence);
    frame.fragment = integer(F::fragment);
    frame.duration = integer(F::duration);
    frame.tid = integer(F::tid);
    frame.amsdu = flag(F::amsdu);

    // Control ID 1 of an HE A-Control field is the Operating Mode subfield.
    const auto controlIDs = integers(F::aControlIDs);
    // One field can carry several control IDs, so the whole list is searched, not just its first
    // value.
    if (std::find(controlIDs.begin(), controlIDs.end(), 1) != controlIDs.end()) {
        // The column holds the stream count minus one, so 1 means 2 streams; the upper bound keeps
        // the + 1 below from overflowing. Without a usable value no operating mode is set, even if
        // a width is present.
        if (const auto rxNSS = integer(F::omRxNSS); rxNSS && *rxNSS < std::numeric_limits<std::int64_t>::max()) {
            OperatingMode mode;
            mode.source = OperatingMode::Source::omControl;
            mode.rxStreams = *rxNSS + 1;
            // An absent width becomes -1 and, like any unlisted code, leaves mode.width at its
            // initial value.
            switch (integer(F::omChannelWidth).value_or(-1)) {
            case 0: mode.width = 20; break;
            case 1: mode.width = 40; break;
            case 2: mode.width = 80; break;
            case 3: mode.width = 160; break;
            default: break;
            }
            frame.operatingMode = mode;
        }
    }

    frame.blockAckType = integer(F::blockAckType);
    frame.blockAckTID = integer(F::blockAckTID);
    // This and the bitmap below take the first list value only; the Multi-STA step reads the full
    // lists again.
    frame.blockAckStart = integer(F::startingSequence);
    frame.blockAckBitmap = column::bytes(at(F::blockAckBitmap));

    // A Multi-STA BlockAck lists one record per AID; only the records with Ack Type 0 carry a
    // starting sequence number and a bitmap, which tshark prints as one list each for the frame.
    frame.multiSTAAIDs = integers(F::multiSTAAID);
    if (!frame.multiSTAAIDs.empty()) {
        const auto ackTypes = integers(F::multiSTAAckType);
        const auto tids = integers(F::multiSTATID);
        const auto starts = integers(F::startingSequence);
        // Not const, because the bitmaps are moved out below. frame.blockAckBitmap was converted
        // separately and is unaffected.
        auto bitmaps = column::byteStringList(at(F::blockAckBitmap));
        // These cursors advance only on records of type 0. With AIDs "1,2,3", types "0,1,0" and
        // starts "100,200", the first record gets 100, the second none and the third 200; indexing
        // by i would give the third nothing.
        std::size_t nextStart = 0;
        std::size_t nextBitmap = 0;
        std::vector<Frame::MultiSTAEntry> entries;
        entries.reserve(frame.multiSTAAIDs.size());
        for (std::size_t i = 0; i < frame.multiSTAAIDs.size(); ++i) {
            Frame::MultiSTAEntry entry;
            entry.aid = frame.multiSTAAIDs[i];
            // A record beyond the end of the type list counts as type 0, so it also takes the next
            // start and bitmap.
            entry.ackType = i < ackTypes.size() ? ackTypes[i] : 0;
            entry.tid = i < tids.size() ? tids[i] : 0;
            if (entry.ackType == 0) {
                if (nextStart < starts.size()) entry.start = starts[nextStart++];
                if (nextBitmap < bitmaps.size()) entry.bitmap = std::move(bitmaps[nextBitmap++]);
            }
            entries.push_back(std::move(entry));
        }
        frame.multiSTA = std::move(entries);
    }

    auto triggerAIDs = integers(F::heTriggerAID);
    const auto ehtTriggerAIDs = integers(F::ehtTriggerAID);
    // HE AIDs come first, then EHT ones; duplicates are kept.
    triggerAIDs.insert(triggerAIDs.end(), ehtTriggerAIDs.begin(), ehtTriggerAIDs.end());
    frame.triggerAIDs = std::move(triggerAIDs);

    Frame::AuthFields auth{.authAlgorithm = integer(F::authAlgorithm),
                           .authSequence = integer(F::authSequence),
                           .statusCode = integer(F::statusCode),
                           .reasonCode = integer(F::reasonCode)};
    // The group is built aside and stored only if it differs from a default one, so mutableAuth()
    // is not called for a frame without these values.
    if (auth != Frame::AuthFields{}) frame.mutableAuth() = std::move(auth);
    frame.category = integer(F::category);
    // tshark names the action code by category; the first that has a value is the frame's.
    for (const auto which : {F::actionCode, F::vhtAction, F::heAction, F::ehtAction}) {
        // The test is for presence, so action code 0 also ends the search. If all four columns
        // fail, the last assignment leaves the action absent.
        frame.action = integer(which);
        if (frame.action) break;
    }
    frame.btmStatus = integer(F::btmStatus);
    frame.aid = integer(F::aid);
    frame.akmSuites = integers(F::akmSuites);
    frame.pmkidCount = integer(F::pmkidCount);
    Frame::EAPOLFields eapol{.eapolType = integer(F::eapolType),
                             .keyInfo = integer(F::keyInfo),
                             .replayCounter = integer(F::replayCounter),
                             .eapCode = integer(F::eapCode),
                             .eapID = integer(F::eapID),
                             .eapType = integer(F::eapType),
                             .eapLength = integer(F::eapLength),
                             .eapIdentityHash = column::identityDigest(at(F::eapIdentity))};
    // As with the authentication group, nothing is stored when no column gave a value. The
    // identity enters this group as a digest, not as its text.
    if (eapol != Frame::EAPOLFields{}) frame.mutableEAPOL() = std::move(eapol);
    return frame;
}

} // namespace veltrane
