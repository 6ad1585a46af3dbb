#pragma once

#include "hosting/seams/OwnXErrorHandler.h"

namespace velkora
{

// Holds the plug-in's X error handler installed for as long as it lives (see OwnXErrorHandler).
class ScopedOwnXErrorHandler
{
public:
    ScopedOwnXErrorHandler() { OwnXErrorHandler::acquire(); }
    ~ScopedOwnXErrorHandler() { OwnXErrorHandler::release(); }

    ScopedOwnXErrorHandler(const ScopedOwnXErrorHandler&) = delete;
    ScopedOwnXErrorHandler& operator=(const ScopedOwnXErrorHandler&) = delete;
};

} // namespace velkora
