#pragma once
#include <chrono>
#include <string>
#include <vector>

// Wakes a wait for a run file as soon as a file appears in the run's folder
// (created, renamed into place, or closed after writing), instead of at the
// next poll. Where no notification comes (a folder on a network share, or no
// inotify at all) the wait polls: Sleep never sleeps longer than asked.
class FolderWatch {
public:
    // keepNames: the names of the files that appear are kept for TakeNames;
    // without it they are passed over.
    explicit FolderWatch(const std::string& folder, bool keepNames = false);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Until a file appears in the folder, or most has passed.
    void Sleep(std::chrono::milliseconds most);
    // How long a wait for a run file sleeps between its looks, at most.
    static constexpr std::chrono::milliseconds kPollEvery{100};

    // The names notified since the last call, those waiting in the queue
    // included; a name may come more than once. Sets `lost` when notifications
    // were lost (the queue overflowed): the caller must look at the folder
    // itself, as it must where none come.
    std::vector<std::string> TakeNames(bool& lost);

private:
    void Drain();

    int m_fd = -1;
    bool m_keepNames;
    bool m_lost = false;
    std::vector<std::string> m_names;
};
