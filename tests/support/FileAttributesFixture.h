// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>

// Access lists and extended attributes on the test's own files, through libacl and the xattr
// calls, as setfacl and setfattr set them.
namespace FileAttributesFixture {

// Whether files in folder take an access list and a user.* attribute; why not in why.
bool supported(const QString& folder, QString* why);
// Sets the access list of path from setfacl's text form ("u::rw-,u:nobody:---,g::r--,m::r--,
// o::r--"); the folder's default access list when asDefault.
bool setAccessList(const QString& path, const QString& text, bool asDefault = false);
// The access list of path in the long text form, one entry a line; empty when it has none
// beyond its mode or cannot be read.
QString accessList(const QString& path);
bool setAttribute(const QString& path, const QByteArray& name, const QByteArray& value);
// The attribute's value; a null array when path lacks it.
QByteArray attribute(const QString& path, const QByteArray& name);

} // namespace FileAttributesFixture
