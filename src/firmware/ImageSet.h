#pragma once

#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace zf {

// The firmware images of one camera folder, replaced as a whole: the new set is put together in a
// hidden folder beside it, with everything else the folder holds, and the two folders are then
// swapped. The folder holds either the complete earlier set or the complete new one, never a mix;
// where the file system cannot swap in one step it is absent for a moment instead.
//
// Whatever step a replacement is stopped at, the folders it leaves beside the camera folder hold
// nothing of the user's that recovery drops: it drops only the files and scratch folders the build
// writes, and puts every other entry back into the camera folder. Names are taken byte for byte,
// so an entry whose name is not UTF-8 is kept like any other.
class ImageSet {
public:
    struct Image {
        QString source;
        QString name; // in the camera folder
    };
    struct Failure {
        QString image; // the image that could not be copied; empty when another step failed
        QString error; // that copy's error, else a sentence saying what failed
    };

    // `files`: the names of the files a build writes in the folder, first the one whose presence
    // makes the folder hold a set; `scratch`: the folders it writes there.
    ImageSet(QString folder, QStringList files, QStringList scratch);

    // Where the new set is put together, where the earlier folder waits during a two-step swap,
    // and where a file that cannot be linked is copied before it joins the new set. Hidden names,
    // which no camera folder has.
    QString staging() const;
    QString aside() const;
    QString partial() const;

    // Undoes what a replacement (or an earlier recovery) cut short left beside the folder: the
    // folder gets the earlier set back when it holds none, and every entry of the user's; then the
    // leftovers go. False when something could not be put back: its leftover stays.
    bool recover() const;
    // "Couldn't put back into <folder> what an interrupted update left beside it".
    QString notPutBack() const;

    // Copies `images` into a new folder, keeps every other entry of the folder but the `leave` ones
    // (files linked, anything else moved), lets `finish` complete the new folder and swaps it in.
    // `finish` gives why it could not, or empty. On failure the folder is left as it was; success
    // leaves nothing of the user's beside it.
    std::optional<Failure>
    replace(const std::vector<Image>& images, const QStringList& leave,
            const std::function<QString(const QString& staging)>& finish) const;

    // Removes a file, a link (never followed) or a folder with everything in it.
    static void removeEntry(const QString& path);
    // Copies the file `from` to `to`, which must not exist, with nothing written anywhere else;
    // gives the error, or empty. A copy that fails is removed.
    static QString copyFile(const QString& from, const QString& to);
    // Writes `bytes` as the new file `path`, which must not exist; gives the error, or empty. A
    // write that fails is removed.
    static QString writeFile(const QString& path, const QByteArray& bytes);

private:
    bool owns(const QByteArray& name, bool isFolder) const;
    bool holdsSet() const;
    bool makeFolder() const;
    // A free path in the folder for the entry `name`; empty when there is none.
    QByteArray freeName(const QByteArray& name) const;
    bool settle(const QString& leftover, bool withSet) const;

    QString m_folder;
    // As the file system has them.
    QByteArrayList m_files;
    QByteArrayList m_scratch;
};

} // namespace zf
