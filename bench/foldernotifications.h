#pragma once
// Switches the run folder's notifications off for the whole process, as on a
// network share where none come: both programs' folder watch then polls.
void SetFolderNotifications(bool on);
