// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/FileAttributesFixture.h"

#include <QFile>

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

// Sets and reads access lists and extended attributes through libacl and the xattr calls.
// supported() tries both setters on a throwaway file and removes it again. The setters report
// failure by their result and leave the cause in errno, which supported() turns into the text in
// why.
bool FileAttributesFixture::supported(const QString& folder, QString* why)
{
    const QString probe = folder + QStringLiteral("/attribute probe");
    QFile file(probe);
    if (!file.open(QIODevice::WriteOnly)) {
        *why = QStringLiteral("cannot make a file in ") + folder;
        return false;
    }
    file.close();
    errno = 0;
    const bool acl =
        setAccessList(probe, QStringLiteral("u::rw-,u:nobody:---,g::r--,m::r--,o::r--"));
    // Kept at once, since setAttribute and the removal of the probe can overwrite errno.
    const int aclError = errno;
    const bool xattr = setAttribute(probe, "user.zol-probe", "1");
    const int xattrError = errno;
    QFile::remove(probe);
    // When both fail, the access list's error is the one reported.
    const int error = !acl ? aclError : xattrError;
    if (!acl || !xattr) {
        *why = QString::fromLatin1(!acl ? "no access lists here: " : "no attributes here: ") +
               QString::fromLocal8Bit(strerror(error));
    }
    return acl && xattr;
}

bool FileAttributesFixture::setAccessList(const QString& path, const QString& text, bool asDefault)
{
    acl_t list = acl_from_text(text.toLatin1().constData());
    if (!list)
        return false;
    const int set = acl_set_file(QFile::encodeName(path).constData(),
                                 asDefault ? ACL_TYPE_DEFAULT : ACL_TYPE_ACCESS, list);
    // acl_free may change errno, so the code from acl_set_file is put back for supported() to
    // read.
    const int error = errno;
    acl_free(list);
    errno = error;
    return set == 0;
}

QString FileAttributesFixture::accessList(const QString& path)
{
    acl_t list = acl_get_file(QFile::encodeName(path).constData(), ACL_TYPE_ACCESS);
    if (!list)
        return QString();
    QString text;
    // Zero means that the mode bits alone express the list, as with u::rw-,g::r--,o::r--, so the
    // text stays empty.
    if (acl_equiv_mode(list, nullptr) != 0) {
        char* form = acl_to_text(list, nullptr);
        text = QString::fromLatin1(form).trimmed();
        acl_free(form);
    }
    acl_free(list);
    return text;
}

bool FileAttributesFixture::setAttribute(const QString& path, const QByteArray& name,
                                         const QByteArray& value)
{
    return ::setxattr(QFile::encodeName(path).constData(), name.constData(), value.constData(),
                      size_t(value.size()), 0) == 0;
}

QByteArray FileAttributesFixture::attribute(const QString& path, const QByteArray& name)
{
    char value[4096];
    const ssize_t size =
        ::getxattr(QFile::encodeName(path).constData(), name.constData(), value, sizeof value);
    // An attribute with an empty value gives an empty but not null array; a value over 4096 bytes
    // fails with ERANGE and gives a null one.
    return size < 0 ? QByteArray() : QByteArray(value, size);
}
