// Placeholder so the player library is never empty.
namespace quelt::player {}
