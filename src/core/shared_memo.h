#pragma once
// A memo that worker threads share: text keys spread over shards with a
// lock each, so that workers asking at once seldom wait on each other.
// Under one lock, the workers of an index that resolve imports spent more
// time asleep on it than resolving. Entries are never removed nor changed,
// so a reference stays valid outside the lock. Look-ups share the lock:
// most keys are added once and found many times, and a worker preempted
// while it held a shard's only lock kept every other worker asking for a
// popular key asleep for milliseconds. A shard is taken after a short spin:
// it is held for one look-up or insert, far shorter than a sleep and the
// wake-up after it, and the route workers of a tree of 650 routes slept on
// shards some 15 times a run.

#include <array>
#include <cstddef>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace railvane {

// The key of a name within an object of the run (a module, say) for a memo
// keyed by text: the object's address, as bytes, then the name. Written
// into `key`, whose room is kept from one key to the next.
inline void address_key(std::string& key, const void* address,
                        std::string_view name) {
  key.assign(reinterpret_cast<const char*>(&address), sizeof address);
  key.append(name);
}

template <class Value>
class SharedMemo {
 public:
  // The entry of `key`, or null.
  const Value* find(std::string_view key) const {
    const Shard& shard = shards_[shard_index(key)];
    std::shared_lock lock(shard.mutex, std::defer_lock);
    take(lock);
    auto it = shard.entries.find(key);
    return it == shard.entries.end() ? nullptr : &it->second;
  }

  // The entry of `key`: `value`, or the one a racing worker put first.
  const Value& add(std::string key, Value value) {
    Shard& shard = shards_[shard_index(key)];
    std::unique_lock lock(shard.mutex, std::defer_lock);
    take(lock);
    return shard.entries.emplace(std::move(key), std::move(value))
        .first->second;
  }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const {
      return std::hash<std::string_view>{}(s);
    }
  };
  struct Shard {
    mutable std::shared_mutex mutex;
    std::unordered_map<std::string, Value, Hash, std::equal_to<>> entries;
  };
  static constexpr size_t kShards = 32;
  // Tries before the lock sleeps: some microseconds.
  static constexpr int kSpins = 128;

  template <class Lock>
  static void take(Lock& lock) {
    for (int i = 0; i < kSpins; ++i) {
      if (lock.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    lock.lock();
  }

  // The shard takes the hash's high bits; the map its low ones.
  static size_t shard_index(std::string_view key) {
    return (Hash{}(key) >> 48) % kShards;
  }

  std::array<Shard, kShards> shards_;
};

}  // namespace railvane
