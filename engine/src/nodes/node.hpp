#pragma once
// The interface of every node, the shared handle that owns a node and checks its borrows at run
// time, and the step by which a container renders its children by index.

#include "nodes/properties.hpp"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {
class Context;
}

namespace engine::nodes {

class NodeList;

class Node {
  public:
    virtual ~Node();
    // The text the type is registered under in the factory.
    virtual std::string_view type_name() const = 0;
    virtual PropertyRegistry& properties() = 0;
    virtual const PropertyRegistry& properties() const = 0;
    // Indices into the node list, in render order; duplicates allowed, nothing checked.
    virtual std::vector<std::int32_t>& children() = 0;
    virtual const std::vector<std::int32_t>& children() const = 0;
    virtual std::string name() const = 0;
    virtual void set_name(std::string name) = 0;
    virtual bool is_visible() const = 0;
    virtual void set_is_visible(bool is_visible) = 0;
    // Must return at once when the node is invisible, before touching the context or children,
    // and leave every context stack as deep as it found it.
    virtual void render(const NodeList& nodes, engine::Context& context) = 0;
};

// What every node type shares: its registry, then its child index list. A node type derives from
// this, passes its name and property table up, and supplies type_name and render.
class NodeBase : public Node {
  public:
    PropertyRegistry& properties() override { return properties_; }
    const PropertyRegistry& properties() const override { return properties_; }
    std::vector<std::int32_t>& children() override { return children_; }
    const std::vector<std::int32_t>& children() const override { return children_; }
    std::string name() const override;
    void set_name(std::string name) override;
    bool is_visible() const override;
    void set_is_visible(bool is_visible) override;

  protected:
    NodeBase(std::string name, std::vector<Property> own_properties)
        : properties_(std::move(name), std::move(own_properties)) {}

  private:
    PropertyRegistry properties_;
    std::vector<std::int32_t> children_;
};

// A reference-counted handle to one node. Copying takes another reference. The node's borrow
// state lives with the node, so any handle may borrow it: shared borrows may overlap each other,
// an exclusive one overlaps nothing, and a borrow that cannot be granted is fatal.
class SharedNode {
    struct Cell {
        // 0 free, n > 0 shared n times, -1 exclusive.
        std::int32_t borrows = 0;
        std::unique_ptr<Node> node;
    };

  public:
    // Ends an exclusive borrow when it goes out of scope; keeps the node alive until then.
    class [[nodiscard]] MutBorrow {
      public:
        MutBorrow(const MutBorrow&) = delete;
        MutBorrow& operator=(const MutBorrow&) = delete;
        MutBorrow(MutBorrow&& other) noexcept = default;
        MutBorrow& operator=(MutBorrow&&) = delete;
        ~MutBorrow();

        Node& operator*() const { return *cell_->node; }
        Node* operator->() const { return cell_->node.get(); }

      private:
        friend class SharedNode;
        explicit MutBorrow(std::shared_ptr<Cell> cell) : cell_(std::move(cell)) {}
        std::shared_ptr<Cell> cell_;
    };

    // Ends a shared borrow when it goes out of scope; keeps the node alive until then.
    class [[nodiscard]] Borrow {
      public:
        Borrow(const Borrow&) = delete;
        Borrow& operator=(const Borrow&) = delete;
        Borrow(Borrow&& other) noexcept = default;
        Borrow& operator=(Borrow&&) = delete;
        ~Borrow();

        const Node& operator*() const { return *cell_->node; }
        const Node* operator->() const { return cell_->node.get(); }

      private:
        friend class SharedNode;
        explicit Borrow(std::shared_ptr<Cell> cell) : cell_(std::move(cell)) {}
        std::shared_ptr<Cell> cell_;
    };

    explicit SharedNode(std::unique_ptr<Node> node);

    // Fatal while the node is borrowed in any way.
    MutBorrow borrow_mut() const;
    // Fatal while the node is borrowed exclusively.
    Borrow borrow() const;

    // The number of live handles and borrow guards to this node.
    long use_count() const { return cell_.use_count(); }
    bool is_same_node(const SharedNode& other) const { return cell_ == other.cell_; }

  private:
    std::shared_ptr<Cell> cell_;
};

// A new node of type T built from `args`, in a handle of its own with its borrow state free.
template <std::derived_from<Node> T, typename... Args> SharedNode make_shared_node(Args&&... args) {
    return SharedNode(std::make_unique<T>(std::forward<Args>(args)...));
}

// How many levels of children a render may nest below the node it started from. A level costs
// up to about 0.75 KB of stack, 2 KB with AddressSanitizer (grid replicators, the heaviest), so
// this many use at most a quarter of the main thread's 8 MB, leaving the rest to the deepest
// node's own work; no real scene comes close.
inline constexpr std::size_t MAX_RENDER_DEPTH = 1000;

// Renders the node at `index` under an exclusive borrow, one level deeper on the context. Fatal
// when that would go beyond MAX_RENDER_DEPTH, when the index is out of range or when the node is
// busy, which is how a node that is its own descendant ends the run.
void render_child(std::int32_t index, const NodeList& nodes, engine::Context& context);
// render_child for each entry in list order.
void render_children(const std::vector<std::int32_t>& children, const NodeList& nodes,
                     engine::Context& context);

} // namespace engine::nodes
