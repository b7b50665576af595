// sprax.display.Shape: the lightest display object, with a node of its own
// (zemplar::ShapeObject). Its graphics getter comes with the drawing API.

package sprax.display {

[native(cls="ShapeClass", instance="ShapeObject")]
public class Shape extends DisplayObject {
    public function Shape();
}

}
