// Placeholder: the headless host is being written.
