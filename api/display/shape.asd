// sprax.display.Shape: the lightest display object, with a node of its own
// (zemplar::ShapeObject) and a Graphics drawing into it.

package sprax.display {

[native(cls="ShapeClass", instance="ShapeObject")]
public class Shape extends DisplayObject {
    public function Shape();

    [native] public function get graphics():Graphics;
}

}
