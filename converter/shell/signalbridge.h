#pragma once
#include <QObject>
#include <QSocketNotifier>

// Lets scripts drive the dialog as a user would: SIGUSR1 presses Stop,
// SIGTERM and SIGINT close the window. The handlers only write to a pipe;
// the dialog acts on the GUI thread.
class SignalBridge : public QObject {
    Q_OBJECT
public:
    explicit SignalBridge(QObject* parent = nullptr);
    ~SignalBridge() override;

signals:
    void stopRequested();
    void closeRequested();

private:
    QSocketNotifier* m_notifier = nullptr;
};
