#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "platform/graphic.h"

namespace picture_io {

// A picture container: nothing, or exactly one graphic that it owns. Giving it a new
// graphic frees the old one and tells the one who shows the picture.
class TPicture {
public:
    // The graphic held, or nullptr.
    platform::Graphic* graphic() const { return graphic_.get(); }
    bool hasGraphic() const { return graphic_ != nullptr; }

    void setGraphic(std::unique_ptr<platform::Graphic> graphic) {
        graphic_ = std::move(graphic);
        if (onChange_) onChange_();
    }

    // Called after every change of the graphic (the view that shows the picture repaints).
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

private:
    std::unique_ptr<platform::Graphic> graphic_;
    std::function<void()> onChange_;
};

}  // namespace picture_io
