/*
 * Runs a test object's cases with the working directory moved to a temporary folder, then moves it
 * back.
 */
#include "AppTestRunner.h"

#include "app/App.h"
#include "app/AppIcons.h"
#include "app/AppStyle.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

int runAppTest(QObject *test, int argc, char **argv)
{
    QTemporaryDir workDir;
    if (!workDir.isValid())
        return 1;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(workDir.path());
    int code = 0;
    {
        // This block destroys the App while the temporary folder still exists and is current.
        App app(argc, argv);
        applyDarkPalette();
        initIconKit(0.9f, QColor("#FFF"));
        App::loadImageFormats();
        code = QTest::qExec(test, argc, argv);
    }
    QDir::setCurrent(previous);
    return code;
}
