// Placeholder until the frame stream reader lands.
