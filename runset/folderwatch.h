#pragma once
#include <chrono>
#include <string>

// Wakes a wait for a run file as soon as a file appears in the run's folder
// (created, or renamed into place), instead of at the next poll. Where no
// notification comes (a folder on a network share, or no inotify at all) the
// wait polls as before: Sleep never sleeps longer than asked.
class FolderWatch {
public:
    explicit FolderWatch(const std::string& folder);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Until a file appears in the folder, or most has passed.
    void Sleep(std::chrono::milliseconds most);

private:
    int m_fd = -1;
};
