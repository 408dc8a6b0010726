import { z } from "zod";

export const Product = z.object({
  id: z.string(),
  name: z.string().min(1).max(120),
  priceCents: z.number().int().nonnegative(),
  tags: z.array(z.string()).optional(),
});

export const ProductList = z.array(Product);

export const ProductParams = z.object({ id: z.string().min(1) });
