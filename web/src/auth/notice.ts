/** A toast as the page shows it (the UI kit's toast options). */
export interface Notice {
  title: string;
  description?: string;
  status: 'success' | 'error' | 'warning' | 'info';
  duration: number;
  isClosable?: boolean;
  position?: 'top';
}

export type Notify = (notice: Notice) => void;
