// Where "Contact Sales" writes to. A deployment value: set it for each release.
export const salesEmail = "sales@tarnwick.example";

export const salesMailto = `mailto:${salesEmail}`;
