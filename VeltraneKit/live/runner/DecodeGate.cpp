#include "live/runner/DecodeGate.hpp"

#include "capturefiles/PcapFile.hpp"
#include "decode/pipeline/TiedTask.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane {

namespace {

std::size_t gatedPieceSize(const std::string& piece) { return piece.size(); }

// The decoder's tee holds some pieces in each of its branches beyond what the gate weighs, so the
// gate hands on pieces of at most this size rather than one piece a batch of input.
constexpr std::size_t gatedPieceBytes = 64u << 10;

// Follows the stream's records as its chunks come and keeps what the decoder is given.
class DecodeGateCut {
public:
    DecodeGateCut(std::size_t bound, RecordNumbers& numbers, LeftOutFrames& leftOut)
        : bound_(bound), numbers_(numbers), leftOut_(leftOut) {}

    // Takes one chunk of the input; `queued` is what the decoder has not read yet.
    void take(std::string_view chunk, std::size_t queued) {
        queued_ = queued;
        while (!chunk.empty()) {
            if (raw_) {
                passRaw(chunk);
                return;
            }
            if (body_ > 0) {
                const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(body_, chunk.size()));
                if (keeping_) append(chunk.substr(0, n));
                body_ -= n;
                chunk.remove_prefix(n);
                if (body_ == 0 && keeping_) recordPassed();
                continue;
            }
            const std::size_t want = header_ ? PcapFile::recordHeaderSize : PcapFile::headerSize;
            const auto n = std::min(want - head_.size(), chunk.size());
            head_.append(chunk.substr(0, n));
            chunk.remove_prefix(n);
            if (head_.size() < want) return;
            if (header_)
                startRecord();
            else
                readFileHeader();
        }
    }

    // The pieces to hand on, with the numbering of their records done first.
    std::vector<std::string> handOver() {
        addRun();
        if (!piece_.empty()) pushPiece();
        inHand_ = 0;
        return std::exchange(pieces_, {});
    }

private:
    // The file header always goes on: without it the decoder reads nothing.
    void readFileHeader() {
        // As the recorder reads it: any magic but the big-endian ones is read little-endian, and
        // only the nanosecond magics have nanosecond fractions.
        const auto magic = std::string_view(head_).substr(0, 4);
        order_ = magic == "\xa1\xb2\xc3\xd4" || magic == "\xa1\xb2\x3c\x4d" ? PcapFile::ByteOrder::big
                                                                            : PcapFile::ByteOrder::little;
        resolution_ = magic == "\xa1\xb2\x3c\x4d" || magic == "\x4d\x3c\xb2\xa1" ? PcapFile::Resolution::nanoseconds
                                                                                : PcapFile::Resolution::microseconds;
        header_ = true;
        append(head_);
        head_.clear();
    }

    void startRecord() {
        const auto record = PcapFile::recordHeader(head_, order_);
        if (PcapFile::refusal(record, resolution_)) {
            raw_ = true;
            const auto head = std::exchange(head_, {});
            passRaw(head);
            return;
        }
        ++seen_;
        body_ = record.stored;
        // Once past the bound, records are left out until the decoder has read half of it: what it
        // is given then comes in long runs, each one entry of the numbering, rather than a record
        // now and then for as long as it stays behind.
        const auto unread = queued_ + inHand_;
        if (leaving_ && unread <= bound_ / 2) leaving_ = false;
        keeping_ = !leaving_ && unread + head_.size() + record.stored <= bound_;
        leaving_ = !keeping_;
        if (keeping_)
            append(head_);
        else
            leftOut_.count.fetch_add(1, std::memory_order_relaxed);
        head_.clear();
    }

    void recordPassed() {
        if (run_ && run_->second == seen_) {
            ++run_->second;
            return;
        }
        addRun();
        run_.emplace(seen_, seen_ + 1);
    }

    void addRun() {
        if (run_) numbers_.add(run_->first, run_->second);
        run_.reset();
    }

    void passRaw(std::string_view bytes) {
        if (rawStopped_) return;
        if (queued_ + inHand_ + bytes.size() > bound_) {
            rawStopped_ = true;
            return;
        }
        append(bytes);
    }

    void append(std::string_view bytes) {
        inHand_ += bytes.size();
        while (!bytes.empty()) {
            const auto n = std::min(bytes.size(), gatedPieceBytes - piece_.size());
            piece_.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
            if (piece_.size() == gatedPieceBytes) pushPiece();
        }
    }

    // The weight counts a piece's size: its room beyond that is given back.
    void pushPiece() {
        if (piece_.capacity() > piece_.size() + piece_.size() / 4) piece_.shrink_to_fit();
        pieces_.push_back(std::exchange(piece_, {}));
    }

    const std::size_t bound_;
    RecordNumbers& numbers_;
    LeftOutFrames& leftOut_;

    std::size_t queued_ = 0; // unread by the decoder when the chunk came
    std::size_t inHand_ = 0; // kept since the last hand-over
    std::string piece_;
    std::vector<std::string> pieces_;

    bool header_ = false;   // the file header has been read
    std::string head_;      // the file header or a record header, while its bytes come
    PcapFile::ByteOrder order_ = PcapFile::ByteOrder::little;
    PcapFile::Resolution resolution_ = PcapFile::Resolution::microseconds;
    std::uint64_t body_ = 0; // bytes of the current record still to come
    bool keeping_ = false;   // whether they go on
    bool leaving_ = false;   // records are left out until the decoder has read half the bound
    std::int64_t seen_ = 0;  // records of the input begun so far
    // Records of the input (first, end) that went on one after the other and are not numbered yet.
    std::optional<std::pair<std::int64_t, std::int64_t>> run_;
    bool raw_ = false;        // past a refused record header
    bool rawStopped_ = false; // and past the bound since
};

// Not inlined: g++ 12 warns falsely of a use after free in inlined stop_token copies.
[[gnu::noinline]] void runDecodeGate(Channel<std::string> input, Channel<std::string>::Sender output,
                                     std::shared_ptr<RecordNumbers> numbers, std::shared_ptr<LeftOutFrames> leftOut,
                                     std::size_t bound, std::stop_token stop) {
    DecodeGateCut cut(bound, *numbers, *leftOut);
    std::exception_ptr failure;
    try {
        for (auto chunks = input.receiveAll(stop); !chunks.empty(); chunks = input.receiveAll(stop)) {
            // Read once a batch: the decoder only takes bytes away meanwhile, so the bound holds.
            const auto queued = output.backlog().weight;
            for (const auto& chunk : chunks) cut.take(chunk, queued);
            if (!output.sendAll(cut.handOver())) break;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    input.cancel();
    output.finish(failure);
}

} // namespace

GatedPcap gateLiveDecode(Channel<std::string> input, std::shared_ptr<LeftOutFrames> leftOut, std::size_t bound) {
    GatedPcap gated{Channel<std::string>::weighed(gatedPieceSize), std::make_shared<RecordNumbers>()};
    pipeline::startTiedTask(gated.pcap, [input = std::move(input), output = gated.pcap.sender(),
                                         numbers = gated.numbers, leftOut = std::move(leftOut),
                                         bound](std::stop_token stop) mutable {
        runDecodeGate(std::move(input), output, numbers, std::move(leftOut), bound, stop);
    });
    return gated;
}

} // namespace veltrane
