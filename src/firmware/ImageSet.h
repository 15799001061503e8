#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace zf {

// The firmware images of one camera folder, replaced as a whole: the new set is put together in a
// hidden folder beside it, with everything else the folder holds, and the two folders are then
// swapped. The folder holds either the complete earlier set or the complete new one, never a mix;
// where the file system cannot swap in one step it is absent for a moment instead, and recover()
// puts the earlier one back if that moment is cut short.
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

    explicit ImageSet(QString folder);

    // Where the new set is put together, and where the earlier folder waits during a two-step
    // swap. Hidden names, which no camera folder has.
    QString staging() const;
    QString aside() const;

    // Undoes what a replacement cut short left behind: when the folder is gone, the earlier one
    // waiting aside comes back; then the leftovers go.
    void recover() const;

    // Copies `images` into a new folder, keeps every other entry of the folder but the `scratch`
    // ones (files linked, anything else moved), lets `finish` complete the new folder and swaps it
    // in. On failure the folder is left as it was.
    std::optional<Failure> replace(const std::vector<Image>& images, const QStringList& scratch,
                                   const std::function<void(const QString& staging)>& finish) const;

    // Removes a file, a link (never followed) or a folder with everything in it.
    static void removeEntry(const QString& path);

private:
    QString m_folder;
};

} // namespace zf
