#include "zip/inflate_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>

#include "zip/inflate_stream.h"

namespace xs {

struct InflatePipeline::State {
  State(EntryInflater i, std::uint64_t s) : inflater(std::move(i)), size(s) {}

  struct Slot {
    std::unique_ptr<char[]> buffer;
    InflatedWindow window;
  };

  // Touched by the inflating side only (the thread, or the caller where there is none).
  EntryInflater inflater;
  WindowCheck check;
  const std::uint64_t size;  // as the entry declares it
  std::size_t windowSize = 0;
  std::size_t blocksHanded = 0;

  // Shared, under the mutex. A slot is in free, in filled, or held: by the inflating side
  // while it fills it, by the caller between two calls of next().
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Slot> slots;
  std::vector<std::size_t> free;
  // Filled slots in order, a ring of slots.size(): nothing is allocated while the pool runs.
  std::vector<std::size_t> filled;
  std::size_t filledFront = 0;
  std::size_t filledCount = 0;
  std::optional<std::size_t> held;
  bool stopping = false;  // the caller asks the thread to end
  bool ended = false;     // no window will be filled any more
  std::optional<Failure> failure;
  std::exception_ptr exception;

  std::thread thread;  // not joinable when the caller's thread fills the windows

  Status fill(Slot& slot);
  // Fills a free slot and hands it over; called with the lock held and a free slot there.
  void step(std::unique_lock<std::mutex>& lock);
  void run();
  void stop();
};

Status InflatePipeline::State::fill(Slot& slot) {
  InflatedWindow& window = slot.window;
  window.offset = inflater.produced();
  // No larger than what is left, and at least one byte: the inflate learns there whether
  // the data goes on past the declared size.
  const std::uint64_t left = size - window.offset;
  const std::size_t length = std::max<std::uint64_t>(1, std::min<std::uint64_t>(windowSize, left));
  auto got = inflater.read(
      std::span<unsigned char>(reinterpret_cast<unsigned char*>(slot.buffer.get()), length));
  if (!got) return std::unexpected(got.error());
  window.text = std::string_view(slot.buffer.get(), *got);
  window.last = inflater.finished();
  const auto& blocks = inflater.blocks();
  window.blocks.assign(blocks.begin() + static_cast<std::ptrdiff_t>(blocksHanded), blocks.end());
  blocksHanded = blocks.size();
  window.flagged = check && check(window.text);
  return {};
}

void InflatePipeline::State::step(std::unique_lock<std::mutex>& lock) {
  const std::size_t index = free.back();
  free.pop_back();
  lock.unlock();
  Status result;
  std::exception_ptr thrown;
  try {
    result = fill(slots[index]);
  } catch (...) {
    thrown = std::current_exception();
  }
  lock.lock();
  if (thrown) {
    exception = thrown;
    ended = true;
  } else if (!result) {
    failure = result.error();
    ended = true;
  } else {
    filled[(filledFront + filledCount++) % filled.size()] = index;
    ended = slots[index].window.last || slots[index].window.flagged;
  }
  if (thrown || !result) free.push_back(index);
}

void InflatePipeline::State::run() {
  std::unique_lock lock(mutex);
  while (true) {
    changed.wait(lock, [&] { return stopping || !free.empty(); });
    if (stopping) return;
    step(lock);
    changed.notify_all();
    if (ended) return;
  }
}

void InflatePipeline::State::stop() {
  {
    std::lock_guard lock(mutex);
    stopping = true;
  }
  changed.notify_all();
  if (thread.joinable()) thread.join();
}

Result<InflatePipeline> InflatePipeline::start(const ZipEntry& entry, std::size_t window,
                                               std::size_t windows, bool recordBlocks,
                                               WindowCheck check, bool secondThread) {
  auto inflater = EntryInflater::open(entry, recordBlocks);
  if (!inflater) return std::unexpected(inflater.error());
  auto state = std::make_unique<State>(std::move(*inflater), entry.uncompressedSize);
  state->check = std::move(check);
  // A small entry gets small windows; the declared size only ever makes them smaller.
  state->windowSize =
      std::max<std::uint64_t>(1, std::min<std::uint64_t>(window, entry.uncompressedSize));
  windows = std::max<std::size_t>(windows, 1);
  state->slots.resize(windows);
  state->free.reserve(windows);
  state->filled.resize(windows);
  for (std::size_t i = 0; i < windows; ++i) {
    state->slots[i].buffer = std::make_unique_for_overwrite<char[]>(state->windowSize);
    state->free.push_back(windows - 1 - i);
  }
  if (secondThread) {
    try {
      state->thread = std::thread([s = state.get()] { s->run(); });
    } catch (const std::system_error&) {
      // No thread to be had: next() fills each window itself.
    }
  }
  return InflatePipeline(std::move(state));
}

InflatePipeline::InflatePipeline(std::unique_ptr<State> state) : state_(std::move(state)) {}
InflatePipeline::InflatePipeline(InflatePipeline&&) noexcept = default;

InflatePipeline::~InflatePipeline() {
  if (state_) state_->stop();
}

Result<const InflatedWindow*> InflatePipeline::next() {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  if (s.held) {
    s.free.push_back(*s.held);
    s.held.reset();
    if (s.thread.joinable()) s.changed.notify_all();
  }
  if (!s.thread.joinable()) {
    if (s.filledCount == 0 && !s.ended) s.step(lock);
  } else {
    s.changed.wait(lock, [&] { return s.filledCount > 0 || s.ended; });
  }
  if (s.filledCount > 0) {
    s.held = s.filled[s.filledFront];
    s.filledFront = (s.filledFront + 1) % s.filled.size();
    --s.filledCount;
    return &s.slots[*s.held].window;
  }
  if (s.exception) std::rethrow_exception(s.exception);
  if (s.failure) return std::unexpected(*s.failure);
  return nullptr;
}

std::vector<DeflateBlockStart> InflatePipeline::takeBlocks() {
  State& s = *state_;
  s.stop();
  return s.inflater.takeBlocks();
}

}  // namespace xs
