// Placeholder until the value functions land.
