#pragma once
// TStrings: the list of texts that controls expose as Items and that BuildProcessList fills.
#include <string>
#include <utility>
#include <vector>

class TStrings {
public:
    virtual ~TStrings() = default;
    virtual int Count() const = 0;
    virtual std::string Get(int index) const = 0;
    // Returns the index of the new text, or -1 when the list refused it.
    virtual int Add(const std::string& text) = 0;
    virtual void Clear() = 0;
};

class TStringList : public TStrings {
public:
    int Count() const override { return static_cast<int>(items_.size()); }
    std::string Get(int index) const override { return items_.at(static_cast<std::size_t>(index)); }
    int Add(const std::string& text) override {
        items_.push_back(text);
        return Count() - 1;
    }
    void Clear() override { items_.clear(); }
    // Takes over a whole list at once.
    void Assign(std::vector<std::string> items) { items_ = std::move(items); }

private:
    std::vector<std::string> items_;
};
