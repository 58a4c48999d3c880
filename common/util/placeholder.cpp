// Filled by the utilities.
namespace quintar {}
