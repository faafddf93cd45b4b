// One Quillet Plus reader page of any kind, made as the program makes it, with its refresh and its
// "다른 장치에 적용" whichever of the page or its form offers them.
#pragma once

#include "devconfig/ConfigForm.h"
#include "devconfig/QL2AuthLimit.h"
#include "devconfig/QL2CommandCard.h"
#include "devconfig/QL2DoorSetup.h"
#include "devconfig/QL2IO.h"
#include "devconfig/QL2NetForm.h"
#include "devconfig/QL2ParamForm.h"
#include "devconfig/QL2WiegandForm.h"

#include <functional>
#include <memory>
#include <type_traits>

namespace ql2test {

// Puts any reader page behind one handle, so a test can run the same steps whatever the page. The
// kind selects a page class, a template creates that page on the heap, and the handle keeps it
// with pointers and callables that reach into it.
enum class Ql2PageKind { Param, Network, Io, Door, Wiegand, AuthLimit, CommandCards };

struct Ql2AnyPage {
    // Owns the page; form, param and both callables point into it and dangle once it is destroyed.
    // Moving the struct keeps them valid, since the page stays where it is on the heap.
    std::unique_ptr<IConfigFormHost> host;
    CConfigForm* form = nullptr;
    CQL2ParamForm* param = nullptr; // the parameter page, else null
    std::function<int()> refresh;
    std::function<int()> applyToOthers;
};

template <class Page> Ql2AnyPage MakeQl2PageOf() {
    auto page = std::make_unique<Page>();
    Ql2AnyPage any;
    any.form = &page->Form();
    Page* raw = page.get();
    // Depends on Page, so a class without its own Refresh() takes the else branch instead of
    // failing to compile.
    if constexpr (requires { raw->Refresh(); }) {
        any.refresh = [raw] { return raw->Refresh(); };
    } else {
        any.refresh = [raw] { return raw->Form().Refresh(); };
    }
    if constexpr (requires { raw->OnApplyToOthers(); }) {
        any.applyToOthers = [raw] { return raw->OnApplyToOthers(); };
    } else {
        any.applyToOthers = [raw] { return raw->Form().OnApplyToOthers(); };
    }
    if constexpr (std::is_same_v<Page, CQL2ParamForm>) {
        any.param = raw;
    }
    any.host = std::move(page);
    return any;
}

inline Ql2AnyPage MakeQl2Page(Ql2PageKind page) {
    switch (page) {
    case Ql2PageKind::Param:
        return MakeQl2PageOf<CQL2ParamForm>();
    case Ql2PageKind::Network:
        return MakeQl2PageOf<CQL2NetworkForm>();
    case Ql2PageKind::Io:
        return MakeQl2PageOf<CQL2IoForm>();
    case Ql2PageKind::Door:
        return MakeQl2PageOf<CQL2DoorForm>();
    case Ql2PageKind::Wiegand:
        return MakeQl2PageOf<CQL2WiegandForm>();
    case Ql2PageKind::AuthLimit:
        return MakeQl2PageOf<CQL2AuthLimitForm>();
    case Ql2PageKind::CommandCards:
        return MakeQl2PageOf<CQL2CommandCardForm>();
    }
    // Reached only for a value outside the enumerators; calling the empty refresh would throw
    // std::bad_function_call.
    return {};
}

} // namespace ql2test
