#include "FakeFileManager.h"

namespace zf::test {

void FakeFileManager::ShowItems(const QStringList& uris, const QString& startupId)
{
    Q_UNUSED(startupId);
    shown << uris;
}

} // namespace zf::test
