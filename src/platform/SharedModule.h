// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <mutex>
#include <type_traits>

// An entry of a module: a C symbol the program looks up by name.
#define ZELVANTO_MODULE_ENTRY extern "C" __attribute__((visibility("default")))
// Checks at compile time that an entry has the type the program calls it with.
#define ZELVANTO_CHECK_MODULE_ENTRY(function, type)                                                                    \
    static_assert(std::is_same_v<decltype(function), type>, #function " does not match its type")

// A part of the program built as a shared object of its own and opened on
// first use, so that the libraries it links are loaded only by the runs that
// need them. The module is looked up beside the running executable
// (/proc/self/exe): in the installed layout ("../lib/zelvanto" from the
// programs' folder) and in the build tree's ("lib/zelvanto" below it). A copy
// already linked into the process (the tests link the module directly) is
// used as it is.
//
// The module shares the executable's code and state: its references to the
// core (the error log, the registries, the base classes) resolve against the
// symbols the executable exports, so there is one copy of each. A module
// whose `zelvanto_module_version` differs from the program's is refused;
// otherwise its `zelvanto_module_initialise` runs once, on opening.
class SharedModule {
public:
    explicit SharedModule(QString fileName);
    SharedModule(const SharedModule &) = delete;
    SharedModule &operator=(const SharedModule &) = delete;

    const QString &fileName() const { return _fileName; }

    // Opens the module on the first call (thread-safe). False with the
    // reason when it is missing (the folders searched) or cannot be loaded
    // (the dynamic loader's text); the reason names the module, and a
    // failure is remembered.
    bool load(QString *reason = nullptr);
    // A symbol of the module, opening it first. Throws ZNException (the
    // module's name and the loader's text) when the module or the symbol is
    // missing.
    void *symbol(const char *name);
    template <typename F> F *function(const char *name) { return reinterpret_cast<F *>(symbol(name)); }

    // The folders searched, in order.
    static QStringList searchDirectories();

private:
    QString _fileName;
    std::once_flag _once;
    void *_handle = nullptr;
    QString _failure;
};
