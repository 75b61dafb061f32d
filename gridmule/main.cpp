// Gridmule: converts a run's data files into histograms in a workbook.
// Without a display, run it with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QFile>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "eventlog.h"
#include "gridmuledlg.h"
#include "histogramview.h"
#include "jobsettings.h"
#include "officeserver.h"
#include "resources.h"
#include "signalbridge.h"
#include "startup.h"

int main(int argc, char** argv)
{
    // Process-wide, set here once: an office that dies fails its call instead
    // of ending us (SIGPIPE), and a writer that opens a data file while we
    // take its read lease breaks the lease instead of ending us (SIGIO).
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGIO, SIG_IGN);
    // A file-size limit fails the log's or a picture's write instead of ending us.
    std::signal(SIGXFSZ, SIG_IGN);
    // Asked on a terminal, answered there, without a display or a window.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(CommandLineHelp().c_str(), stdout);
        return 0;
    }
    // QApplication takes its own options (-style, -display, ...) out of argv:
    // the job's command line is what it leaves.
    QApplication app(argc, argv);
    installlog("Gridmule", logfile(QFile::encodeName(qEnvironmentVariable("TALLYFOLD_LOG")).toStdString()));
    const std::vector<const char*> args(argv, argv + argc);
    QCoreApplication::setOrganizationName("GRIDMULE"); // nothing is stored under it
    QCoreApplication::setApplicationVersion(res::kVersion);
    const std::string title = ApplicationTitle(args[0]);

    {
        WorkerServices services{InitializeOfficeBridge, [] { return std::make_unique<OfficeServer>(); }};
        // The cores that decode a run the conversion is behind; unset, all of them.
        services.decoders = static_cast<unsigned>(qEnvironmentVariableIntValue("TALLYFOLD_DECODERS"));
        CGridmuleDlg dialog(services, title);
        ApplyStartUp(dialog, static_cast<int>(args.size()), args.data(), title);
        SignalBridge bridge;
        QObject::connect(&bridge, &SignalBridge::stopRequested, &dialog, &CGridmuleDlg::OnStop);
        QObject::connect(&bridge, &SignalBridge::closeRequested, &dialog, &QWidget::close);
        dialog.exec();
        // Scripts (the dry run) keep pictures of the run as the view shows it, and its figures.
        const auto path = [](const char* name) { return QFile::decodeName(qgetenv(name)); };
        HistogramView::Keep(dialog.Histograms(), {path("TALLYFOLD_HISTOGRAM_IMAGE"), path("TALLYFOLD_FIGURES_IMAGE"),
                                                  path("TALLYFOLD_CHARACTERISATION")});
    }
    // A worker let go when the dialog closed may still be in an office call.
    WorkerThread::WaitForAbandoned(std::chrono::seconds(5));
    // The office bridge closes a connection on threads of its own a little
    // after its last reference goes, and they may still run now: the shared
    // libraries' destructors at exit would be pulled from under them (a core
    // showed one calling into an unloaded type library). Nothing is left to
    // tidy that the system does not, so the process ends here.
    std::fflush(nullptr);
    std::_Exit(0);
}
