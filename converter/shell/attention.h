#pragma once
#include <QString>

class QWidget;

// The user's attention, when a scan has ended or a conversion in trouble: the
// office's window covers the dialog, and a status line nobody sees says
// nothing. The window manager's urgency hint, the window raised, and a
// desktop notification (org.freedesktop.Notifications over the session bus)
// where one is listening; none listening (Xvfb, ssh) is normal. True when a
// notification was sent.
bool AskForAttention(QWidget* window, const QString& summary, const QString& body);
