#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class ArchiveExtractionPrivate;
class ArchiveReading;

// One archive's pictures on their way into temp/: the archive's own extraction folder and
// what it may still write there. The entry list is read once, at construction. Used on the
// folder scan's thread for a cover and on the worker's for an opened archive; each use makes
// its own object, and objects of different threads share only the folder claims.
class ArchiveExtraction
{
public:
    // Told the folder whose files are about to be written anew, so that whatever remembers
    // them (the thumbnail cache) lets them go.
    using ForgetBelow = std::function<void(const QString &folder)>;

    // The archive's bytes are read through reading (the program's decoder workers); this
    // object decides the targets, checks they lie in its folder and keeps the budget.
    explicit ArchiveExtraction(const QString &archivePath, ForgetBelow forgetBelow = {});
    ArchiveExtraction(const QString &archivePath, ForgetBelow forgetBelow, ArchiveReading &reading);
    ~ArchiveExtraction();
    ArchiveExtraction(const ArchiveExtraction &) = delete;
    ArchiveExtraction &operator=(const ArchiveExtraction &) = delete;

    // The cover entry (firstPictureEntry); empty when the archive has none. A link or an
    // encrypted entry can be the cover: it is never written, and its tile shows as unreadable.
    QString cover() const;

    // Whether the archive gets a tile on its folder's page: it has a cover, or it is encrypted
    // or its reader failed on it, which shows as an unreadable tile.
    bool hasTile() const;
    // The picture the archive's tile shows: the cover, extracted (extract()). For an encrypted
    // archive without a readable cover, or one whose reader failed, a path in folder() where no file ever is, so the tile
    // shows as unreadable.
    QString coverTarget();

    // The archive's extraction folder, claimed at the first call: "temp/" and the archive's file
    // name for the first archive of that name, that name and a hash of the archive's path for
    // any other. A folder filled from an earlier state of the archive (another size or
    // modification time) is emptied first, so it never shows pictures the archive no longer has.
    QString folder();

    // The entries an opened archive shows, in natural order: safe picture entries outside any
    // "__MACOSX" path.
    QStringList pictureEntries();

    // The target path of entry `name` in folder(), extracted first unless it is already there.
    // Everything in the folder counts against the archive's budget (archiveExtractionBudget):
    // an entry that no longer fits is not written.
    QString extract(const QString &name);

    // Extracts the entries (names as pictureEntries() gives them) in one pass through the
    // archive, and hands report() each target in the order of names as soon as it and all
    // before it are done: written, refused, or already there. Returning false ends it early.
    void extractInOrder(const QStringList &names, const std::function<bool(const QString &target)> &report);

private:
    ArchiveExtractionPrivate *d;
};
