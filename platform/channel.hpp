#pragma once
// An unbounded first-in first-out queue between threads: any number of senders, one receiver.
// A send never blocks and a receive is a poll. Each end knows when the other side is gone:
// send fails once the receiver is dropped, and the receiver sees Disconnected once every sender
// is dropped and the queue has been drained.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace platform {

enum class ReceiveStatus {
    Message,      // `message` holds the oldest queued value
    Empty,        // nothing queued, but a sender may still send
    Disconnected, // nothing queued and every sender is gone: nothing will ever come
};

template <typename T> struct TryReceive {
    ReceiveStatus status;
    std::optional<T> message; // present exactly when status is Message
};

namespace channel_detail {

template <typename T> struct State {
    std::mutex mutex;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
};

} // namespace channel_detail

template <typename T> class Receiver;

// A sending end. Copies are further senders on the same channel; a moved-from or
// default-constructed sender is not connected to any channel and every send on it fails.
template <typename T> class Sender {
  public:
    Sender() = default;

    Sender(const Sender& other) : state_(other.state_) { attach(); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}

    Sender& operator=(const Sender& other) {
        if (this != &other) {
            detach();
            state_ = other.state_;
            attach();
        }
        return *this;
    }
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            detach();
            state_ = std::move(other.state_);
        }
        return *this;
    }

    ~Sender() { detach(); }

    // Queues the message; false (and the message is dropped) when the receiver is gone.
    bool send(T message) const {
        if (!state_) {
            return false;
        }
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) {
            return false;
        }
        state_->queue.push_back(std::move(message));
        return true;
    }

  private:
    template <typename U> friend std::pair<Sender<U>, Receiver<U>> make_channel();

    explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {
        attach();
    }

    void attach() {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    void detach() noexcept {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            --state_->senders;
        }
        state_.reset();
    }

    std::shared_ptr<channel_detail::State<T>> state_;
};

// The one receiving end. Move-only; a moved-from receiver reports Disconnected. Dropping it
// discards whatever is still queued and makes every later send fail.
template <typename T> class Receiver {
  public:
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            detach();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Receiver() { detach(); }

    // Takes the oldest message without waiting.
    TryReceive<T> try_receive() {
        if (!state_) {
            return {ReceiveStatus::Disconnected, std::nullopt};
        }
        std::lock_guard lock(state_->mutex);
        if (!state_->queue.empty()) {
            TryReceive<T> result{ReceiveStatus::Message, std::move(state_->queue.front())};
            state_->queue.pop_front();
            return result;
        }
        return {state_->senders == 0 ? ReceiveStatus::Disconnected : ReceiveStatus::Empty,
                std::nullopt};
    }

  private:
    template <typename U> friend std::pair<Sender<U>, Receiver<U>> make_channel();

    explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}

    void detach() noexcept {
        if (state_) {
            std::deque<T> dropped;
            {
                std::lock_guard lock(state_->mutex);
                state_->receiver_alive = false;
                dropped.swap(state_->queue);
            }
            // The queued values are destroyed outside the lock.
        }
        state_.reset();
    }

    std::shared_ptr<channel_detail::State<T>> state_;
};

template <typename T> std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<channel_detail::State<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

} // namespace platform
