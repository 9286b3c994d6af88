import type { Component } from 'svelte';
import type { LucideProps } from '@lucide/svelte';

/** A line icon: lucide's or one of ours drawn alike. */
export type IconProps = LucideProps;
export type IconComponent = Component<LucideProps>;
