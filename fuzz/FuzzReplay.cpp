// A plain program in place of libFuzzer: feeds every file of the folders given on the command
// line, in name order, through the target's entry function once, and compares what it made of
// each (see FuzzOutcome.h) with the outcome recorded for it in "<folder>.outcomes", one
// "<file name><tab><outcome>" a line. A failed check in the target stops the program.
//   <target>_replay folder...           compares; a missing or different outcome fails, and so
//                                       does an outcome line whose file is gone
//   <target>_replay --record folder...  writes the outcomes files anew (after adding a seed)
// A folder that is missing or holds no files fails either way: a replay of nothing would pass
// whatever the target has become.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStringList>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
// Defined only by the targets that set something up first.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

QByteArray lastOutcome;

struct Seed
{
    QString path;
    QByteArray bytes;
    QByteArray outcome;
};

struct Corpus
{
    QString outcomesPath;
    QList<Seed> seeds;
};

// Outcomes quote names from the inputs: kept on one line, readable where they are plain.
QByteArray escaped(const QByteArray &outcome)
{
    return outcome.toPercentEncoding(" !\"#$&'()*+,-./:;<=>?@[\\]^_`{|}~");
}

QMap<QString, QByteArray> readOutcomes(const QString &path)
{
    QMap<QString, QByteArray> outcomes;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return outcomes;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const int tab = line.indexOf('\t');
        if (tab > 0)
            outcomes.insert(QFile::decodeName(line.left(tab)), line.mid(tab + 1));
    }
    return outcomes;
}

bool readCorpus(const QString &folderPath, Corpus *corpus)
{
    const QDir folder(folderPath);
    corpus->outcomesPath = QDir::cleanPath(folder.absolutePath()) + QStringLiteral(".outcomes");
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    if (names.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(folderPath), folder.exists() ? "no inputs" : "no such folder");
        return false;
    }
    for (const QString &name : names) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(file.fileName()));
            return false;
        }
        corpus->seeds.append({file.fileName(), file.readAll(), QByteArray()});
    }
    return true;
}

bool writeOutcomes(const Corpus &corpus)
{
    QByteArray text;
    for (const Seed &seed : corpus.seeds)
        text += QFile::encodeName(QFileInfo(seed.path).fileName()) + '\t' + seed.outcome + '\n';
    QFile file(corpus.outcomesPath);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.flush();
}

// The seeds' outcomes against those recorded; prints each difference. An outcome recorded for
// a file that is gone counts too: the seed it stood for no longer guards anything.
int countDifferences(const Corpus &corpus)
{
    QMap<QString, QByteArray> recorded = readOutcomes(corpus.outcomesPath);
    int differences = 0;
    for (const Seed &seed : corpus.seeds) {
        const QString name = QFileInfo(seed.path).fileName();
        const bool same = recorded.contains(name) && recorded.value(name) == seed.outcome;
        if (!same) {
            ++differences;
            std::fprintf(stderr, "%s: expected \"%s\", made \"%s\"\n", qPrintable(seed.path),
                         recorded.contains(name) ? recorded.value(name).constData() : "(nothing recorded)",
                         seed.outcome.constData());
        }
        recorded.remove(name);
    }
    for (auto stale = recorded.cbegin(); stale != recorded.cend(); ++stale) {
        ++differences;
        std::fprintf(stderr, "%s: outcome of %s recorded, but there is no such file\n",
                     qPrintable(corpus.outcomesPath), qPrintable(stale.key()));
    }
    return differences;
}

} // namespace

extern "C" void fuzzOutcome(const char *outcome, size_t size)
{
    lastOutcome = QByteArray(outcome, int(size));
}

int main(int argc, char **argv)
{
    const bool record = argc > 1 && qstrcmp(argv[1], "--record") == 0;
    const int firstFolder = record ? 2 : 1;
    // Read before the target's set-up, which may change the working directory.
    QList<Corpus> corpora;
    for (int k = firstFolder; k < argc; ++k) {
        corpora.append(Corpus());
        if (!readCorpus(QFile::decodeName(argv[k]), &corpora.last()))
            return 1;
    }
    if (corpora.isEmpty()) {
        std::fprintf(stderr, "usage: %s [--record] corpus-folder...\n", argv[0]);
        return 2;
    }
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    int replayed = 0;
    int differences = 0;
    for (Corpus &corpus : corpora) {
        for (Seed &seed : corpus.seeds) {
            std::fprintf(stderr, "%s\n", qPrintable(seed.path));
            lastOutcome = "(no outcome)";
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(seed.bytes.constData()), size_t(seed.bytes.size()));
            seed.outcome = escaped(lastOutcome);
            ++replayed;
        }
        if (record && !writeOutcomes(corpus)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(corpus.outcomesPath));
            return 1;
        }
        differences += record ? 0 : countDifferences(corpus);
    }
    std::fprintf(stderr, "%d inputs replayed, %d outcomes differ from those recorded\n", replayed, differences);
    return differences == 0 ? 0 : 1;
}
