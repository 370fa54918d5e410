// One launcher per data folder. Two launchers on one folder would each save their own settings
// over the other's and write the same game files at once; so the first one holds a lock on a
// file in the folder (released by the system when its process ends, however it ends) and
// listens on a socket beside it, and a later start on the same folder hands its path argument
// over, asks the first to come to the front, and ends. Any local process of the same user can
// reach that socket, so the first launcher gives each connection a short time to say what it
// wants and never lets one hold it or its close; and a later start is never simply lost: it ends
// only once the first has taken its request, and otherwise waits for the folder and takes it.
#pragma once
#include "platform/owned_fd.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qor {

struct InstanceClaim;

class LauncherInstance {
 public:
  // What a later start on the same folder asked for: come to the front, and add this copy.
  struct Request {
    std::optional<std::filesystem::path> path;
  };

  ~LauncherInstance();
  LauncherInstance(const LauncherInstance&) = delete;
  LauncherInstance& operator=(const LauncherInstance&) = delete;

  // Called (from another thread) when a request has come in, so a sleeping event loop wakes.
  void set_waker(std::function<void()> wake);

  // Takes the requests that came in since the last call, without waiting. While `open`, each is
  // handled and answered; otherwise (the window is closing) each is answered that this launcher
  // is ending, as every later one is from then on, and its sender waits for the lock instead:
  // that is how the launcher a self-update starts in place of this one gets the folder, and how
  // a start during a slow close opens once this one has gone.
  void serve(bool open, const std::function<void(const Request&)>& handle);

 private:
  friend InstanceClaim claim_data_folder(const std::filesystem::path&, const std::optional<std::filesystem::path>&);
  LauncherInstance() = default;
  void listen();
  // A whole request has come in on `fd`: queued for the window, or refused while it closes.
  void take(OwnedFd fd, Request request);

  // Declared first, so it is closed last: until the lock goes, no other launcher can take the
  // folder and bind the socket.
  OwnedFd lock_fd_;
  OwnedFd listen_fd_;
  // A byte written here ends the listener's thread at once, whatever its connections are doing.
  OwnedFd stop_read_;
  OwnedFd stop_write_;
  std::filesystem::path socket_path_;
  std::thread listener_;
  std::mutex mutex_;
  struct Pending {
    OwnedFd fd;
    Request request;
  };
  std::vector<Pending> pending_;
  bool closing_ = false;
  std::function<void()> wake_;
};

struct InstanceClaim {
  enum class Outcome {
    Ours,      // this launcher holds the folder; `instance` keeps it until it goes
    Another,   // another launcher holds it and has taken the request
    Unlocked,  // no lock could be made here (a folder that cannot be made or written): run anyway
  };
  Outcome outcome = Outcome::Unlocked;
  std::unique_ptr<LauncherInstance> instance;
};

// Claims the data folder (made here if missing) for this launcher. Must run while the process
// has one thread only: the socket is bound through the folder as the working folder, so a path
// of any length works. Where no socket can be made in the folder (a file system without them,
// something in the socket's name), it is made in a private folder of the user's and its path
// written into the lock file. When another launcher holds the folder, it is handed
// `path_argument` (made absolute) and asked to the front, and this returns once it has taken
// the request. One that is ending, that cannot be reached, or that is busy and then closes, is
// waited for however long it takes, and its folder then taken over: the start is never lost.
InstanceClaim claim_data_folder(const std::filesystem::path& data_dir,
                                const std::optional<std::filesystem::path>& path_argument);

}  // namespace qor
