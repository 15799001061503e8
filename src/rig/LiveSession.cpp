// Filled in by the hub work.
