// The demo server of scripts/run.sh: started alone, it adds or updates its profile and
// serves the sample tree to a client; terminated, it stops.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "app/settings/profile.h"
#include "app/settings/profilefile.h"

using namespace tarsel;

namespace {
const QString python = QStringLiteral("/usr/bin/python3");
const std::string demo = "Local demo server";

// curl against the demo server; its standard output.
QByteArray curl(const QStringList &args, int *exitCode = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("curl"), QStringList{"-s", "-S", "--max-time", "30"} + args);
    if (!p.waitForFinished(40000)) {
        p.kill();
        p.waitForFinished();
    }
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}
} // namespace

class TestDemoServer : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QString accounts() const { return m_dir.path() + "/data/accounts.dat"; }

    // Starts the server; its port, or 0.
    int start(QProcess &server)
    {
        server.setProgram(python);
        server.setArguments({TARSEL_SOURCE_DIR "/scripts/demo_server.py", "--root", m_dir.path() + "/ftp",
                             "--accounts", accounts()});
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start();
        if (!QTest::qWaitFor([&] { return server.canReadLine() || server.state() == QProcess::NotRunning; },
                             60000))
            return 0;
        return server.readLine().trimmed().toInt();
    }
    static void stop(QProcess &server)
    {
        server.terminate();
        QVERIFY(server.waitForFinished(20000));
    }

private slots:
    void initTestCase()
    {
        QProcess check;
        check.start(python, {"-c", "import pyftpdlib"});
        if (!check.waitForFinished(20000) || check.exitCode() != 0)
            QSKIP("python3-pyftpdlib is not installed");
        QVERIFY(QDir().mkpath(m_dir.path() + "/data"));
    }

    void servesTheTreeAndKeepsItsProfile()
    {
        QFile f(accounts());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Work]\r\nHostName=ftp.example\r\nPort=2121\r\n");
        f.close();

        QProcess server;
        const int port = start(server);
        QVERIFY(port > 0);
        ProfileFile file(accounts());
        Profile p = ReadProfile(file, demo);
        QCOMPARE(p.HostName, std::string("127.0.0.1"));
        QCOMPARE(p.Port, port);
        QVERIFY(p.Passive);
        QVERIFY(!p.Anonymous);
        QCOMPARE(p.UserName, std::string("demo"));
        QVERIFY(p.PassWord.size() >= 8);
        QCOMPARE(ReadProfile(file, "Work").Port, 2121);
        QCOMPARE(QFile(accounts()).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

        const QString url = QStringLiteral("ftp://%1:%2@127.0.0.1:%3/")
                                .arg(QString::fromStdString(p.UserName), QString::fromStdString(p.PassWord))
                                .arg(port);
        const QByteArray top = curl({"--list-only", url});
        for (const char *name : {"README.txt", "Documents", "Pictures", "Software", "Uploads", "Empty folder"})
            QVERIFY2(top.split('\n').contains(name) || top.contains(QByteArray(name) + "\r\n"), top.constData());
        const QByteArray docs = curl({"--list-only", url + "Documents/"});
        QVERIFY2(docs.contains("Meeting notes.txt"), docs.constData());
        QVERIFY2(docs.contains("R\xc3\xa9sum\xc3\xa9.txt"), docs.constData());
        const QByteArray head = curl({"-I", url + "Software/big-file-50MiB.bin"});
        QVERIFY2(head.contains("Content-Length: 52428800"), head.constData());
        // Upload is allowed.
        int rc = -1;
        curl({"-T", TARSEL_SOURCE_DIR "/README.md", url + "Uploads/"}, &rc);
        QCOMPARE(rc, 0);
        QVERIFY(QFile::exists(m_dir.path() + "/ftp/Uploads/README.md"));
        stop(server);

        // The next run finds the profile: only the port follows the new server, a
        // password the user set is kept and served.
        file.WriteString(demo, "PassWord", "chosen by me");
        QVERIFY(file.Save());
        const int port2 = start(server);
        QVERIFY(port2 > 0);
        file.Reload();
        p = ReadProfile(file, demo);
        QCOMPARE(p.Port, port2);
        QCOMPARE(p.PassWord, std::string("chosen by me"));
        QCOMPARE(file.SectionNames().size(), std::size_t(2));
        rc = -1;
        curl({"--list-only", QStringLiteral("ftp://demo:chosen%20by%20me@127.0.0.1:%1/").arg(port2)}, &rc);
        QCOMPARE(rc, 0);
        stop(server);
        // Stopped: nothing listens any more.
        curl({"--list-only", QStringLiteral("ftp://127.0.0.1:%1/").arg(port2)}, &rc);
        QVERIFY(rc != 0);
    }
};

QTEST_GUILESS_MAIN(TestDemoServer)
#include "tst_demoserver.moc"
